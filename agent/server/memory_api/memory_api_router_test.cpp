#include "agent/server/memory_api/memory_api_router.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/server/router_test_server.hpp"
#include "base/http/http_client.hpp"
#include "memory-store/remote/memory_routes.hpp"
#include "memory-store/remote/remote_operations.hpp"
#include "memory/store/memory_operations.hpp"

namespace zelt::memory_api {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace remote = memory_store::remote;
namespace routes = memory_store::routes;

constexpr const char* kToken = "memory-admin-token";

// The memory API served on a loopback port over a fresh store of its own (hashed embeddings),
// with the admin token set, and the remote memory client pointed at it.
class MemoryApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memory::ensure_memory_redactor();
    std::error_code ec;
    std::filesystem::remove_all(memory_store::memory_db_path().parent_path(), ec);
    auto opened = memory_store::open_memory_store(memory_store::HashedEmbedder{});
    ASSERT_TRUE(opened) << opened.error().message;
    store_ = std::make_shared<memory::LockedMemoryStore>(std::move(*opened));
    install_memory_store_opener([this]() -> Result<memory::MemoryBackend> {
      if (fail_opening_) return std::unexpected(Error("database is locked"));
      return memory::MemoryBackend{memory::MemoryBackend::Shared{store_}};
    });
    served_.start(memory_api_router(kToken));
    auto client = memory_store::new_remote_memory_client(served_.url(""), kToken);
    ASSERT_TRUE(client) << client.error().message;
    client_.emplace(std::move(*client));
  }
  void TearDown() override {
    served_.stop();
    install_memory_store_opener({});
    install_dreaming_services({});
  }

  http::HttpResponse send(http::Method method, const std::string& path, http::Headers headers = {},
                          std::string body = {}) const {
    http::HttpRequest r;
    r.method = method;
    r.url = served_.url(path);
    r.headers = std::move(headers);
    r.body = std::move(body);
    r.timeout = 10s;
    auto sent = http_.send(r);
    EXPECT_TRUE(sent);
    return sent ? *sent : http::HttpResponse{};
  }
  http::HttpResponse post(std::string_view path, const json& body, bool with_token = true) const {
    http::Headers h{{"Content-Type", "application/json"}};
    if (with_token) h.push_back({"X-Auth", kToken});
    return send(http::Method::Post, std::string(path), std::move(h), body.dump());
  }
  static json body_of(const http::HttpResponse& r) { return json::parse(r.body, nullptr, false); }

  const memory_store::RemoteMemoryClient& c() const { return *client_; }

  std::shared_ptr<memory::LockedMemoryStore> store_;
  bool fail_opening_ = false;
  server::testing::RouterTestServer served_;
  std::optional<memory_store::RemoteMemoryClient> client_;
  http::HttpClient http_{[] {
    http::HttpClientOptions o;
    o.proxy.mode = http::ProxyMode::None;
    return o;
  }()};
};

memory_store::ChunkUpsert chunk(std::string path, std::uint64_t line, std::string content) {
  return {"proj", std::move(path), line, line + 9, std::move(content), 1, "h"};
}

TEST_F(MemoryApiTest, TheRemoteClientUpsertsAndSearchesChunks) {
  ASSERT_TRUE(remote::memory_upsert_chunk(c(), chunk("a.cpp", 1, "first version")));
  ASSERT_TRUE(remote::memory_upsert_chunk(c(), chunk("a.cpp", 1, "parser tokenizer grammar")));
  const std::vector<memory_store::ChunkUpsert> batch{chunk("b.cpp", 1, "network socket listener"),
                                                     chunk("c.cpp", 1, "parser tokenizer lexer")};
  auto count = remote::memory_upsert_chunks_batch(c(), batch);
  ASSERT_TRUE(count) << count.error().message;
  EXPECT_EQ(*count, 2u);
  auto status = remote::memory_store_status(c());
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->chunk_count, 3u);  // the second upsert of a.cpp:1 replaced the first

  auto hits = remote::memory_search_chunks(c(), std::string("proj"), "parser tokenizer", 3);
  ASSERT_TRUE(hits) << hits.error().message;
  ASSERT_FALSE(hits->empty());
  EXPECT_FLOAT_EQ((*hits)[0].score, 1.0f);

  auto plain = remote::memory_search_chunks(c(), std::string("proj"), "x", 3);
  ASSERT_TRUE(plain) << plain.error().message;
  for (const auto& hit : *plain) {
    EXPECT_FALSE(hit.keyword_rank);
    EXPECT_FLOAT_EQ(hit.score, hit.semantic_score);
  }
  auto cleared = remote::memory_clear_project(c(), "proj");
  ASSERT_TRUE(cleared);
  EXPECT_EQ(*cleared, 3);
}

TEST_F(MemoryApiTest, ABatchWithAFailingItemStoresNone) {
  const auto r = post(routes::kUpsertChunksBatch,
                      {{"chunks", json::array({record::to_json(chunk("a.cpp", 1, "ok")), {{"project_id", "proj"}}})}});
  EXPECT_EQ(r.status, 422);
  auto status = remote::memory_store_status(c());
  ASSERT_TRUE(status);
  EXPECT_EQ(status->chunk_count, 0u);
}

TEST_F(MemoryApiTest, TheRemoteClientSpillsAndFindsAFile) {
  const memory_store::FileStamp stamp{"/src/a.cpp", 1'700'000'000'123'456'789, 42};
  auto id = remote::memory_spill_with_file(c(), "agent", "read_file", "sum", "file body", stamp);
  ASSERT_TRUE(id) << id.error().message;
  auto found = remote::memory_find_file_spill(c(), stamp.path, stamp.mtime_ns, stamp.len);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, *id);
  EXPECT_FALSE(remote::memory_find_file_spill(c(), stamp.path, stamp.mtime_ns + 1, stamp.len));
  auto fetched = remote::memory_fetch_spill(c(), *id);
  ASSERT_TRUE(fetched) << fetched.error().message;
  EXPECT_EQ(fetched->stamp, stamp);
  auto files = remote::memory_recent_spilled_files(c(), "agent", 10);
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ((*files)[0].path, stamp.path);

  const auto missing = post(routes::kFetchSpill, {{"id", 999}});
  EXPECT_EQ(missing.status, 500);
  EXPECT_NE(body_of(missing)["error"].get<std::string>().find("no rows"), std::string::npos);
  const auto by_hash = post(routes::kFetchSpillByHash, {{"hash", "ABC"}});
  EXPECT_EQ(by_hash.status, 404);
  EXPECT_EQ(body_of(by_hash), json({{"error", "spill not found by hash"}, {"ok", false}}));
  EXPECT_EQ(remote::memory_invalidate_file_spills(c(), stamp.path), 1);
}

TEST_F(MemoryApiTest, TheFileStampOfSecondsSaturates) {
  // Seconds only: the stamp's time is seconds × 10^9, held at the signed range's ends.
  const auto big = post(routes::kSpillWithFile, {{"agent_id", "a"}, {"tool_name", "t"}, {"summary", "s"},
                                                 {"content", "c1"}, {"file_path", "/x"},
                                                 {"file_mtime", std::numeric_limits<std::int64_t>::max()}});
  ASSERT_EQ(big.status, 200) << big.body;
  const auto found = post(routes::kFindFileSpill,
                          {{"file_path", "/x"}, {"file_mtime_ns", std::numeric_limits<std::int64_t>::max()}, {"file_len", 0}});
  EXPECT_EQ(body_of(found)["found"], true) << found.body;
}

TEST_F(MemoryApiTest, TheRemoteClientKeepsNotes) {
  auto first = remote::memory_add_note_general(c(), "fact", "the build uses ninja", "", "agent", 0.5);
  ASSERT_TRUE(first) << first.error().message;
  auto second = remote::memory_add_note_general(c(), "fact", "the build uses ninja and ccache", "", "agent", 0.5);
  ASSERT_TRUE(second);
  auto found = remote::memory_search_notes(c(), "ninja", "agent", 5, std::nullopt);
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_EQ(found->size(), 2u);
  auto again = remote::memory_search_notes(c(), "ninja", "agent", 5, std::nullopt);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)[0].hit_count, 1);  // the first search counted its hits
  auto marked = remote::memory_supersede_note(c(), *first, *second);
  ASSERT_TRUE(marked);
  EXPECT_TRUE(*marked);
  EXPECT_FALSE(*remote::memory_supersede_note(c(), *first, *second));
  auto cleared = remote::memory_clear_notes(c(), "agent");
  ASSERT_TRUE(cleared);
  EXPECT_EQ(*cleared, 2);
}

TEST_F(MemoryApiTest, TheRemoteClientManagesKnowledge) {
  auto id = remote::memory_add_knowledge_general(c(), "deploys go through staging", "", "", 0.7, std::nullopt);
  ASSERT_TRUE(id) << id.error().message;
  ASSERT_TRUE(remote::memory_add_knowledge_general(c(), "second entry", "", "", 0.9, std::nullopt));
  auto listed = remote::memory_list_knowledge(c(), 10, 0);
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(listed->size(), 2u);
  auto top = remote::memory_top_knowledge_all(c(), 1);
  ASSERT_TRUE(top);
  ASSERT_EQ(top->size(), 1u);
  EXPECT_EQ((*top)[0].summary, "second entry");
  ASSERT_TRUE(remote::memory_update_knowledge(c(), *id, "deploys go through canary", "", std::nullopt, std::nullopt));
  auto searched = remote::memory_search_knowledge_all(c(), "canary", 5);
  ASSERT_TRUE(searched);
  ASSERT_FALSE(searched->empty());
  EXPECT_EQ((*searched)[0].id, *id);

  // limit 0 reads as 1; `total` counts every entry.
  const auto one = send(http::Method::Get, std::string(routes::kKnowledge) + "?limit=0", {{"X-Auth", kToken}});
  EXPECT_EQ(body_of(one)["entries"].size(), 1u);
  EXPECT_EQ(body_of(one)["total"], 2);

  EXPECT_TRUE(remote::memory_delete_knowledge(c(), *id));
  const auto unknown = post(routes::kKnowledgeDelete, {{"id", *id}});
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(body_of(unknown), json({{"error", "Entry not found"}, {"ok", false}}));
  const auto update_unknown = post(routes::kKnowledgeUpdate, {{"id", 9}, {"summary", "s"}});
  EXPECT_EQ(update_unknown.status, 500);
  EXPECT_EQ(body_of(update_unknown)["error"], "知识条目 id=9 不存在");
  const auto empty_ids = post(routes::kKnowledgeDeleteBatch, {{"ids", json::array()}});
  EXPECT_EQ(empty_ids.status, 400);
  EXPECT_EQ(body_of(empty_ids)["error"], "ids is empty");
  const auto blank = post(routes::kKnowledge, {{"summary", "  "}});
  EXPECT_EQ(blank.status, 400);
  EXPECT_EQ(body_of(blank)["error"], "Summary cannot be empty");
}

TEST_F(MemoryApiTest, RecallMetaAndWorklogRoundTrip) {
  ASSERT_TRUE(remote::memory_record_recall(c(), "Some Key", "note", "agent"));
  auto count = remote::memory_recall_count(c(), "  some key ");
  ASSERT_TRUE(count) << count.error().message;
  EXPECT_EQ(*count, 1u);
  EXPECT_EQ(post(routes::kRecallCount, {{"key_text", "k"}}).status, 200);
  EXPECT_EQ(post(routes::kRecall, {{"key_text", "k"}}).status, 422);
  EXPECT_EQ(*remote::memory_get_meta(c(), "never"), std::nullopt);
  ASSERT_TRUE(remote::memory_set_meta(c(), "k", "v1"));
  ASSERT_TRUE(remote::memory_set_meta(c(), "k", "v2"));
  EXPECT_EQ(*remote::memory_get_meta(c(), "k"), std::optional<std::string>("v2"));
  ASSERT_TRUE(remote::memory_add_worklog(c(), "agent", "p", 1, 2, "did things"));
  auto log = remote::memory_recent_worklog(c(), "agent", 5);
  ASSERT_TRUE(log);
  ASSERT_EQ(log->size(), 1u);
  EXPECT_EQ((*log)[0].summary, "did things");
}

TEST_F(MemoryApiTest, TheFrameRefusesInItsOrder) {
  struct Case {
    const char* name;
    std::string content_type;
    std::string body;
    int status;
    std::string text_start;
  };
  const std::vector<Case> cases = {
      {"no json type", "text/plain", "{}", 415, "Expected request with `Content-Type: application/json`"},
      {"too long", "application/json", std::string(2'097'153, ' '), 413,
       "Failed to buffer the request body: length limit exceeded"},
      {"not json", "application/json", "{", 400, "Failed to parse the request body as JSON: "},
      {"wrong field", "application/x+json", R"({"query":"x","top_k":-1})", 422,
       "Failed to deserialize the JSON body into the target type: top_k"},
      {"fraction", "application/json", R"({"query":"x","top_k":2.5})", 422,
       "Failed to deserialize the JSON body into the target type: "},
      {"missing", "application/json", R"({"query":"x"})", 422,
       "Failed to deserialize the JSON body into the target type: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No X-Auth: the body's refusal comes before the access check.
    const auto r = send(http::Method::Post, std::string(routes::kSearch), {{"Content-Type", c.content_type}}, c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body.substr(0, c.text_start.size()), c.text_start) << r.body;
  }
  const auto fits = send(http::Method::Post, std::string(routes::kSearch), {{"Content-Type", "application/json"}},
                         R"({"query":"x","top_k":1})" + std::string(2'097'152 - 23, ' '));
  EXPECT_EQ(fits.status, 401);
  const auto query = send(http::Method::Get, std::string(routes::kKnowledge) + "?limit=-1");
  EXPECT_EQ(query.status, 400);
  EXPECT_EQ(query.body.rfind("Failed to deserialize query string: ", 0), 0u) << query.body;
  EXPECT_EQ(send(http::Method::Get, std::string(routes::kKnowledge) + "?limit=1&limit=2").status, 400);
  EXPECT_EQ(send(http::Method::Get, std::string(routes::kKnowledge) + "?limit=").status, 400);

  const auto refused = send(http::Method::Post, std::string(routes::kNotesClear),
                            {{"Content-Type", "application/json"}, {"Accept-Language", "zh-CN"}, {"X-Auth", "wrong"}},
                            R"({"agent_id":"a"})");
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.body, R"({"error":"unauthorized","ok":false})");
  EXPECT_EQ(send(http::Method::Get, std::string(routes::kSearch)).status, 405);
  const auto head = send(http::Method::Head, std::string(routes::kStatus), {{"X-Auth", kToken}});
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
  // The sweep reads no body: any body without a content type reaches the handler.
  const auto sweep = send(http::Method::Post, std::string(routes::kDreamSweep), {{"X-Auth", kToken}}, "not json");
  EXPECT_EQ(sweep.status, 500);
  EXPECT_EQ(body_of(sweep)["error"], kDreamingNotAvailable);
}

TEST_F(MemoryApiTest, BodiesTakeTheirDefaultsAndRefuseNull) {
  struct Case {
    const char* name;
    std::string_view path;
    json body;
    int status;
  };
  const std::vector<Case> cases = {
      {"knowledge summary alone", routes::kKnowledge, {{"summary", "s"}}, 200},
      {"knowledge detail null", routes::kKnowledge, {{"summary", "s"}, {"detail", nullptr}}, 422},
      {"note without importance", routes::kNotes, {{"note_type", "fact"}, {"summary", "s"}, {"detail", ""}, {"agent_id", "a"}}, 200},
      {"spill without file keys", routes::kSpillWithFile, {{"agent_id", "a"}, {"tool_name", "t"}, {"summary", "s"}, {"content", "c"}}, 200},
      {"ids with a text", routes::kKnowledgeDeleteBatch, {{"ids", {1, "2"}}}, 422},
      {"extra key", routes::kNotesClear, {{"agent_id", "someone else"}, {"extra", 1}}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = post(c.path, c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
  }
  auto knowledge = remote::memory_list_knowledge(c(), 10, 0);
  ASSERT_TRUE(knowledge);
  ASSERT_EQ(knowledge->size(), 1u);
  EXPECT_DOUBLE_EQ((*knowledge)[0].importance, 0.65);
  EXPECT_EQ((*knowledge)[0].source_agent, "admin");
  auto notes = remote::memory_notes_by_type(c(), "fact", "a", 5, std::nullopt);
  ASSERT_TRUE(notes);
  ASSERT_EQ(notes->size(), 1u);
  EXPECT_DOUBLE_EQ((*notes)[0].importance, 0.5);
  EXPECT_EQ((*notes)[0].scope, "general");
}

TEST_F(MemoryApiTest, NoteScopesAndTheByTypeLimit) {
  ASSERT_TRUE(remote::memory_add_note(c(), "fact", "project fact", "", "a", 0.9, std::string("/p"), "project"));
  ASSERT_TRUE(remote::memory_add_note(c(), "fact", "general fact", "", "a", 0.5, std::nullopt, "general"));
  auto elsewhere = remote::memory_notes_by_type(c(), "fact", "a", 5, std::string("/q"));
  ASSERT_TRUE(elsewhere);
  ASSERT_EQ(elsewhere->size(), 1u);
  EXPECT_EQ((*elsewhere)[0].summary, "general fact");
  auto here = remote::memory_notes_by_type(c(), "fact", "a", 5, std::string("/p"));
  ASSERT_TRUE(here);
  EXPECT_EQ(here->size(), 2u);
  // The store compares only after reading a note: a limit of 0 still answers the first.
  const auto zero = post(routes::kNotesByType, {{"note_type", "fact"}, {"agent_id", "a"}, {"top_k", 0}, {"project_root", "/p"}});
  EXPECT_EQ(body_of(zero)["notes"].size(), 1u) << zero.body;
}

TEST_F(MemoryApiTest, RecentSpilledFilesListEachPathOnce) {
  for (const char* content : {"one", "two"})
    ASSERT_TRUE(remote::memory_spill_with_file(c(), "a", "read", "s", content,
                                               memory_store::FileStamp{"/same", 5'000'000'000, 3}));
  const auto r = post(routes::kRecentSpilledFiles, {{"agent_id", "a"}, {"limit", 10}});
  const json files = body_of(r)["files"];
  ASSERT_EQ(files.size(), 1u) << r.body;
  EXPECT_EQ(files[0]["mtime"], 5);
  EXPECT_EQ(files[0]["mtime_ns"], 5'000'000'000);
  EXPECT_EQ(files[0]["len"], 3);
}

TEST_F(MemoryApiTest, UpkeepThatFailsIsAnsweredAsAFailure) {
  ASSERT_TRUE(remote::memory_add_note_general(c(), "fact", "aging note", "", "agent", 0.105));
  {
    std::lock_guard lock(store_->mutex);
    ASSERT_TRUE(store_->store.writer.exec("UPDATE notes SET last_accessed = 1"));
  }
  // The note decays below 0.1 and is archived in the same clean-up.
  EXPECT_EQ(post(routes::kAutoCleanup, {{"agent_id", "agent"}}).status, 200);
  {
    std::lock_guard lock(store_->mutex);
    auto reason = store_->store.writer.prepare("SELECT archive_reason FROM notes_archive");
    ASSERT_TRUE(reason);
    ASSERT_TRUE(reason->step().value_or(false));
    EXPECT_EQ(reason->text(0).value_or(""), "重要性跌破 0.1");
  }
  {
    std::lock_guard lock(store_->mutex);
    auto dropped = store_->store.writer.exec("DROP TABLE spills");
    ASSERT_TRUE(dropped) << dropped.error().message;
  }
  const auto cleanup = post(routes::kAutoCleanup, {{"agent_id", "agent"}});
  EXPECT_EQ(cleanup.status, 500);
  EXPECT_NE(body_of(cleanup)["error"].get<std::string>().find("spills"), std::string::npos) << cleanup.body;
  const auto invalidate = post(routes::kInvalidateFileSpills, {{"file_path", "/x"}});
  EXPECT_EQ(invalidate.status, 500);
  // The lookup stays a miss.
  EXPECT_EQ(body_of(post(routes::kFindFileSpill, {{"file_path", "/x"}})), json({{"found", false}, {"ok", true}}));
}

TEST_F(MemoryApiTest, WithoutAnAdminTokenOnlyATrueLoopbackRequestPasses) {
  served_.start(memory_api_router(""));
  struct Case {
    const char* name;
    http::Headers headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"loopback, no header", {}, 200},
      {"a re-resolved foreign host", {{"Host", "attacker.example"}}, 401},
      {"a foreign origin", {{"Origin", "https://attacker.example"}}, 401},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = send(http::Method::Get, std::string(routes::kStatus), c.headers);
    EXPECT_EQ(r.status, c.status) << r.body;
  }
}

TEST_F(MemoryApiTest, AStoreThatCannotBeOpenedIsTriedAgain) {
  fail_opening_ = true;
  const auto failed = post(routes::kNotesClear, {{"agent_id", "a"}});
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, R"({"error":"database is locked","ok":false})");
  fail_opening_ = false;
  EXPECT_EQ(post(routes::kNotesClear, {{"agent_id", "a"}}).status, 200);
}

TEST_F(MemoryApiTest, TheDreamingServicesAnswerWhenInstalled) {
  install_dreaming_services({[] { return Result<DreamingSweepCounts>(DreamingSweepCounts{1, 2, 3, 4}); },
                             [] { return std::string("Dreaming sweep: enabled"); }});
  const auto sweep = send(http::Method::Post, std::string(routes::kDreamSweep), {{"X-Auth", kToken}});
  EXPECT_EQ(body_of(sweep), json({{"deep_promoted", 3}, {"light_count", 1}, {"ok", true}, {"rem_themes", 2}, {"staged", 4}}));
  const auto status = send(http::Method::Get, std::string(routes::kDreamStatus), {{"X-Auth", kToken}});
  EXPECT_EQ(body_of(status)["status"], "Dreaming sweep: enabled");
}

}  // namespace
}  // namespace zelt::memory_api
