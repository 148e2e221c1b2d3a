// The remote memory client against a scripted loopback memory API: construction, the header, the
// order in which a reply is judged, query encoding, and every remote operation's request and reply.
#include "memory-store/remote/remote_client.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/early_log_capture.hpp"
#include "memory-store/remote/memory_routes.hpp"
#include "memory-store/remote/remote_operations.hpp"

namespace zelt::memory_store {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using json = nlohmann::json;
namespace r = remote;

// Nothing listens on port 1 of the loopback address.
constexpr const char* kUnreachable = "http://127.0.0.1:1";

RemoteMemoryClient client_for(const std::string& base, std::string token = "") {
  auto client = new_remote_memory_client(base, std::move(token));
  EXPECT_TRUE(client) << client.error().message;
  return std::move(*client);
}

std::string text_of(const Result<void>& r) { return r ? "done" : "error: " + r.error().message; }
template <class T>
std::string text_of(const Result<T>& r) {
  if (!r) return "error: " + r.error().message;
  if constexpr (std::is_arithmetic_v<T>) return fmt::format("{}", *r);
  else return json(record::to_json(*r)).dump();
}

TEST(RemoteMemoryClientTest, ConstructionCleansTheBaseAddressAndRefusesAnEmptyOne) {
  ScriptedHttpServer server;
  const struct {
    std::string base;
    const char* target;
  } cases[] = {
      {"  " + server.url("///") + " \t", "/api/memory/status"},
      {server.url("/prefix/"), "/prefix/api/memory/status"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    server.push(ScriptedResponse::json(200, R"({"chunk_count":5,"spill_count":2,"knowledge_count":0,"db_path":"x"})"));
    const RemoteMemoryClient client = client_for(c.base);
    EXPECT_EQ(client.base_url().back() == '/', false);
    auto status = r::memory_store_status(client);
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(status->chunk_count, 5u);
    EXPECT_EQ(server.requests().back().target, c.target);
  }
  for (const char* empty : {"", "   ", "///", " // "}) {
    SCOPED_TRACE(empty);
    auto client = new_remote_memory_client(empty, "t");
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().message, "zelt-agent 基址不能为空");
  }
}

TEST(RemoteMemoryClientTest, TheTokenTravelsOnlyInXAuth) {
  ScriptedHttpServer server;
  server.push(ScriptedResponse::json(200, "{}"));
  server.push(ScriptedResponse::json(500, R"({"error":"disk full"})"));
  server.push(ScriptedResponse::json(200, "{}"));
  const std::string token = "tok SECRET-TOKEN-4242";
  const RemoteMemoryClient with_token = client_for(server.url(), " " + token + " ");
  EXPECT_EQ(text_of(r::memory_set_meta(with_token, "k", "v")), "done");
  auto failed = r::memory_set_meta(with_token, "k", "v");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message.find("SECRET-TOKEN"), std::string::npos);
  const RemoteMemoryClient without = client_for(server.url(), "");
  EXPECT_EQ(text_of(r::memory_set_meta(without, "k", "v")), "done");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].header("X-Auth"), token);  // the server drops the blanks around a value
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(requests[2].header("X-Auth"));
  EXPECT_EQ(requests[0].body.find("SECRET"), std::string::npos);

  // A token a header cannot carry fails without a request and without showing the token.
  const RemoteMemoryClient broken = client_for(server.url(), "SECRET-TOKEN\r\nX-Other: 1");
  auto refused = r::memory_set_meta(broken, "k", "v");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("记忆 API 请求失败: ")) << refused.error().message;
  EXPECT_EQ(refused.error().message.find("SECRET"), std::string::npos);
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST(RemoteMemoryClientTest, RepliesAreParsedFirstThenJudgedByStatusThenByOk) {
  ScriptedHttpServer server;
  const RemoteMemoryClient client = client_for(server.url());
  const struct {
    const char* name;
    int status;
    std::string body;
    bool post;
    std::string expected;  // "ok" or the error text (a prefix when it ends in "…")
  } cases[] = {
      {"500 with error", 500, R"({"error":"disk full"})", true, "记忆 API HTTP 500 Internal Server Error: disk full"},
      {"500 without error", 500, R"({"error":7})", true, "记忆 API HTTP 500 Internal Server Error: unknown error"},
      {"a code without a phrase", 599, "{}", false, "记忆 API HTTP 599 <unknown status code>: unknown error"},
      {"404 with an empty body", 404, "", true, "记忆 API 响应解析失败: …"},
      {"200 not JSON", 200, "<html>", true, "记忆 API 响应解析失败: …"},
      {"ok false without error", 200, R"({"ok":false})", true, "unknown error"},
      {"ok false with an empty error", 200, R"({"ok":false,"error":""})", true, ""},
      {"ok holding a string", 200, R"({"ok":"no"})", true, "ok"},
      {"GET with ok false", 200, R"({"ok":false,"error":"ignored"})", false, "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.push(ScriptedResponse::json(c.status, c.body));
    auto reply = c.post ? remote_memory_request(client, routes::kMeta, json::object())
                        : remote_memory_get(client, routes::kStatus);
    if (c.expected == "ok") {
      EXPECT_TRUE(reply) << reply.error().message;
    } else if (c.expected.ends_with("…")) {
      ASSERT_FALSE(reply);
      EXPECT_TRUE(reply.error().message.starts_with(c.expected.substr(0, c.expected.size() - 3)))
          << reply.error().message;
      EXPECT_GT(reply.error().message.size(), c.expected.size() - 3);
    } else {
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error().message, c.expected);
    }
  }
  const RemoteMemoryClient unreachable = client_for(kUnreachable);
  auto failed = remote_memory_get(unreachable, routes::kStatus);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message.starts_with("记忆 API 请求失败: ")) << failed.error().message;
}

TEST(RemoteMemoryClientTest, QueryValuesAreEncodedByteByByte) {
  const struct {
    const char* text;
    const char* encoded;
  } cases[] = {{"a b", "a+b"}, {"+", "%2B"}, {"ü", "%C3%BC"}, {"/", "%2F"}, {"Az09-._~", "Az09-._~"}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(encode_query_value(c.text), c.encoded);
  }
}

// One row per remote operation: the call, the scripted reply, and what must travel and come back.
struct OperationCase {
  const char* name;
  std::function<std::string(const RemoteMemoryClient&)> call;
  std::string reply;     // the JSON answered with status 200
  const char* method;
  std::string target;
  std::string body;      // the JSON expected (compared as values); empty for a GET
  std::string result;
};

TEST(RemoteMemoryOperationsTest, EveryOperationSendsItsRouteAndBodyAndReadsItsReply) {
  const ChunkUpsert chunk{"/p", "a.rs", 1, 40, "fn main", 7, "abc"};
  const char* const kChunkJson =
      R"({"project_id":"/p","path":"a.rs","line_start":1,"line_end":40,"content":"fn main","mtime":7,"content_hash":"abc"})";
  const char* const kNote =
      R"({"id":3,"note_type":"fact","summary":"s","detail":"d","agent_id":"a","hit_count":0,"importance":0.5,"last_accessed":0,"access_count":0,"decay_rate":0.01})";
  const char* const kKnowledge =
      R"({"id":9,"summary":"s","detail":"d","source_agent":"a","hit_count":0,"importance":0.5,"last_accessed":0,"access_count":0,"decay_rate":0.01})";
  const std::vector<OperationCase> cases = {
      {"upsert chunk", [&](const RemoteMemoryClient& c) { return text_of(r::memory_upsert_chunk(c, chunk)); }, "{}", "POST",
       "/api/memory/upsert-chunk", kChunkJson, "done"},
      {"batch upsert", [&](const RemoteMemoryClient& c) { return text_of(r::memory_upsert_chunks_batch(c, std::vector{chunk, chunk})); },
       R"({"count":2})", "POST", "/api/memory/upsert-chunks-batch",
       fmt::format(R"({{"chunks":[{0},{0}]}})", kChunkJson), "2"},
      {"clear project", [](const RemoteMemoryClient& c) { return text_of(r::memory_clear_project(c, "/p")); }, R"({"deleted":4})", "POST",
       "/api/memory/clear-project", R"({"project_id":"/p"})", "4"},
      {"clear project without deleted", [](const RemoteMemoryClient& c) { return text_of(r::memory_clear_project(c, "/p")); }, "{}",
       "POST", "/api/memory/clear-project", R"({"project_id":"/p"})", "error: invalid clear-project response"},
      {"search chunks without project",
       [](const RemoteMemoryClient& c) { return text_of(r::memory_search_chunks(c, std::nullopt, "q", 5)); },
       R"({"hits":[{"id":1,"path":"a","content":"c","score":0.5}]})", "POST", "/api/memory/search",
       R"({"project_id":null,"query":"q","top_k":5})",
       R"([{"content":"c","id":1,"keyword_rank":null,"path":"a","score":0.5,"semantic_score":0.0}])"},
      {"search chunks, bad hits", [](const RemoteMemoryClient& c) { return text_of(r::memory_search_chunks(c, "/p", "q", 5)); },
       R"({"hits":[{"id":1}]})", "POST", "/api/memory/search", R"({"project_id":"/p","query":"q","top_k":5})",
       "error: invalid search response"},
      {"spill with a stamp",
       [](const RemoteMemoryClient& c) {
         return text_of(r::memory_spill_with_file(c, "a", "t", "s", "c", FileStamp{"/f", 2500000000, 12}));
       },
       R"({"id":-4})", "POST", "/api/memory/spill-with-file",
       R"({"agent_id":"a","tool_name":"t","summary":"s","content":"c","file_path":"/f","file_mtime":2,"file_mtime_ns":2500000000,"file_len":12})",
       "-4"},
      {"spill without a stamp", [](const RemoteMemoryClient& c) { return text_of(r::memory_add_spill(c, "a", "t", "s", "c")); },
       R"({"id":1.5})", "POST", "/api/memory/spill-with-file",
       R"({"agent_id":"a","tool_name":"t","summary":"s","content":"c","file_path":null,"file_mtime":0,"file_mtime_ns":null,"file_len":null})",
       "error: invalid spill response"},
      {"fetch spill without file_len",
       [](const RemoteMemoryClient& c) {
         auto s = r::memory_fetch_spill(c, 5);
         return s ? s->content + (s->stamp ? " stamped" : " unstamped") : s.error().message;
       },
       R"({"content":"body","file_path":"/f","file_mtime_ns":1})", "POST", "/api/memory/fetch-spill", R"({"id":5})",
       "body unstamped"},
      {"fetch spill with a stamp",
       [](const RemoteMemoryClient& c) {
         auto s = r::memory_fetch_spill(c, 5);
         return s && s->stamp ? fmt::format("{} {} {}", s->stamp->path, s->stamp->mtime_ns, s->stamp->len) : "none";
       },
       R"({"content":"body","file_path":"/f","file_mtime_ns":1,"file_len":3})", "POST", "/api/memory/fetch-spill",
       R"({"id":5})", "/f 1 3"},
      {"fetch spill without content", [](const RemoteMemoryClient& c) {
         auto s = r::memory_fetch_spill(c, 5);
         return s ? std::string("fetched") : "error: " + s.error().message;
       },
       R"({"file_path":"/f"})", "POST", "/api/memory/fetch-spill", R"({"id":5})", "error: invalid fetch response"},
      {"fetch spill by hash", [](const RemoteMemoryClient& c) { return r::memory_fetch_spill_by_hash(c, "ab12").value_or("none"); },
       R"({"content":"x"})", "POST", "/api/memory/fetch-spill-by-hash", R"({"hash":"ab12"})", "x"},
      {"find file spill",
       [](const RemoteMemoryClient& c) {
         auto s = r::memory_find_file_spill(c, "/f", 9, 3);
         return s ? fmt::format("{} {}", s->id, s->content) : "none";
       },
       R"({"found":true,"id":2,"content":"x"})", "POST", "/api/memory/find-file-spill",
       R"({"file_path":"/f","file_mtime_ns":9,"file_len":3})", "2 x"},
      {"find file spill, found false",
       [](const RemoteMemoryClient& c) { return r::memory_find_file_spill(c, "/f", 9, 3) ? "some" : "none"; },
       R"({"found":false,"id":2,"content":"x"})", "POST", "/api/memory/find-file-spill",
       R"({"file_path":"/f","file_mtime_ns":9,"file_len":3})", "none"},
      {"find file spill without content",
       [](const RemoteMemoryClient& c) { return r::memory_find_file_spill(c, "/f", 9, 3) ? "some" : "none"; },
       R"({"found":true,"id":2})", "POST", "/api/memory/find-file-spill",
       R"({"file_path":"/f","file_mtime_ns":9,"file_len":3})", "none"},
      {"recent spilled files", [](const RemoteMemoryClient& c) { return text_of(r::memory_recent_spilled_files(c, "a", 3)); },
       R"({"files":[{"path":"/f","id":1,"mtime":0}]})", "POST", "/api/memory/recent-spilled-files",
       R"({"agent_id":"a","limit":3})", R"([{"id":1,"len":null,"mtime_ns":null,"path":"/f"}])"},
      {"recent spilled files, an element without id",
       [](const RemoteMemoryClient& c) { return text_of(r::memory_recent_spilled_files(c, "a", 3)); },
       R"({"files":[{"path":"/f","id":1},{"path":"/g"}]})", "POST", "/api/memory/recent-spilled-files",
       R"({"agent_id":"a","limit":3})", "[]"},
      {"invalidate file spills", [](const RemoteMemoryClient& c) { return fmt::format("{}", r::memory_invalidate_file_spills(c, "/f")); },
       R"({"removed":2})", "POST", "/api/memory/invalidate-file-spills", R"({"file_path":"/f"})", "2"},
      {"add note with an empty root",
       [](const RemoteMemoryClient& c) { return text_of(r::memory_add_note(c, "fact", "s", "d", "a", 0.5, std::string(), "project")); },
       R"({"id":3})", "POST", "/api/memory/notes",
       R"({"note_type":"fact","summary":"s","detail":"d","agent_id":"a","importance":0.5,"project_root":"","scope":"project"})",
       "3"},
      {"add note, importance not finite",
       [](const RemoteMemoryClient& c) { return text_of(r::memory_add_note(c, "fact", "s", "d", "a", NAN, std::nullopt, "general")); },
       "{}", "POST", "/api/memory/notes",
       R"({"note_type":"fact","summary":"s","detail":"d","agent_id":"a","importance":null,"project_root":null,"scope":"general"})",
       "error: invalid note response"},
      {"add general note", [](const RemoteMemoryClient& c) { return text_of(r::memory_add_note_general(c, "fact", " s ", "d", "a", 1)); },
       R"({"id":4})", "POST", "/api/memory/notes",
       R"({"note_type":"fact","summary":" s ","detail":"d","agent_id":"a","importance":1.0,"project_root":null,"scope":"general"})",
       "4"},
      {"search notes", [&](const RemoteMemoryClient& c) { return text_of(r::memory_search_notes(c, "q", "a", 2, "/p")); },
       fmt::format(R"({{"notes":[{}]}})", kNote), "POST", "/api/memory/notes/search",
       R"({"query":"q","agent_id":"a","top_k":2,"project_root":"/p"})",
       json::array({record::to_json(*record::from_json<NoteEntry>(json::parse(kNote)))}).dump()},
      {"notes by type", [](const RemoteMemoryClient& c) { return text_of(r::memory_notes_by_type(c, "fact", "a", 2, std::nullopt)); },
       "{}", "POST", "/api/memory/notes/by-type", R"({"note_type":"fact","agent_id":"a","top_k":2,"project_root":null})",
       "error: invalid notes by-type response"},
      {"recent notes filtered", [](const RemoteMemoryClient& c) { return text_of(r::memory_recent_notes_filtered(c, "a", -5, 0.25, 7)); },
       R"({"notes":[]})", "POST", "/api/memory/notes/recent-filtered",
       R"({"agent_id":"a","since_ts":-5,"max_importance":0.25,"limit":7})", "[]"},
      {"recent notes filtered, bad reply",
       [](const RemoteMemoryClient& c) { return text_of(r::memory_recent_notes_filtered(c, "a", 0, 1, 7)); }, R"({"notes":{}})", "POST",
       "/api/memory/notes/recent-filtered", R"({"agent_id":"a","since_ts":0,"max_importance":1.0,"limit":7})",
       "error: invalid notes filtered response"},
      {"supersede note", [](const RemoteMemoryClient& c) { return text_of(r::memory_supersede_note(c, 1, 2)); }, R"({"marked":true})",
       "POST", "/api/memory/notes/supersede", R"({"old_id":1,"new_id":2})", "true"},
      {"supersede without marked", [](const RemoteMemoryClient& c) { return text_of(r::memory_supersede_note(c, 1, 2)); },
       R"({"marked":1})", "POST", "/api/memory/notes/supersede", R"({"old_id":1,"new_id":2})",
       "error: invalid supersede response"},
      {"clear notes", [](const RemoteMemoryClient& c) { return text_of(r::memory_clear_notes(c, "a")); }, "{}", "POST",
       "/api/memory/notes/clear", R"({"agent_id":"a"})", "error: invalid notes clear response"},
      {"record recall", [](const RemoteMemoryClient& c) { return text_of(r::memory_record_recall(c, "k", "chunk", "a")); }, "{}", "POST",
       "/api/memory/recall", R"({"key_text":"k","source_type":"chunk","agent_id":"a"})", "done"},
      {"recall count, low 32 bits", [](const RemoteMemoryClient& c) { return text_of(r::memory_recall_count(c, "k")); },
       R"({"count":4294967298})", "POST", "/api/memory/recall/count", R"({"key_text":"k"})", "2"},
      {"recall count absent", [](const RemoteMemoryClient& c) { return text_of(r::memory_recall_count(c, "k")); }, "{}", "POST",
       "/api/memory/recall/count", R"({"key_text":"k"})", "0"},
      {"add knowledge, blank root",
       [](const RemoteMemoryClient& c) { return text_of(r::memory_add_knowledge(c, "s", "d", "a", 0.5, std::nullopt, "  ", "project")); },
       R"({"id":9})", "POST", "/api/memory/knowledge",
       R"({"summary":"s","detail":"d","source_agent":"a","importance":0.5,"scope":"project"})", "9"},
      {"add knowledge, padded root",
       [](const RemoteMemoryClient& c) { return text_of(r::memory_add_knowledge(c, "s", "d", "a", 0.5, 2, " /p ", "project")); }, "{}",
       "POST", "/api/memory/knowledge",
       R"({"summary":"s","detail":"d","source_agent":"a","importance":0.5,"scope":"project","sensitivity":2,"project_root":"/p"})",
       "error: invalid knowledge create response"},
      {"add general knowledge",
       [](const RemoteMemoryClient& c) { return text_of(r::memory_add_knowledge_general(c, "s", "d", "a", 0.5, std::nullopt)); },
       R"({"id":1})", "POST", "/api/memory/knowledge",
       R"({"summary":"s","detail":"d","source_agent":"a","importance":0.5,"scope":"general"})", "1"},
      {"update knowledge",
       [](const RemoteMemoryClient& c) { return text_of(r::memory_update_knowledge(c, 3, "s", "d", std::nullopt, 1)); }, "{}", "POST",
       "/api/memory/knowledge/update", R"({"id":3,"summary":"s","detail":"d","sensitivity":1})", "done"},
      {"delete knowledge", [](const RemoteMemoryClient& c) { return text_of(r::memory_delete_knowledge(c, 3)); }, R"({"whatever":1})",
       "POST", "/api/memory/knowledge/delete", R"({"id":3})", "true"},
      {"delete knowledge, ok false", [](const RemoteMemoryClient& c) { return text_of(r::memory_delete_knowledge(c, 3)); },
       R"({"ok":false,"error":"知识条目 id=3 不存在"})", "POST", "/api/memory/knowledge/delete", R"({"id":3})",
       "error: 知识条目 id=3 不存在"},
      {"delete knowledge batch, no ids",
       [](const RemoteMemoryClient& c) { return text_of(r::memory_delete_knowledge_batch(c, std::vector<std::int64_t>{})); },
       R"({"deleted":0})", "POST", "/api/memory/knowledge/delete-batch", R"({"ids":[]})", "0"},
      {"delete knowledge batch without deleted",
       [](const RemoteMemoryClient& c) { return text_of(r::memory_delete_knowledge_batch(c, std::vector<std::int64_t>{1, 2})); }, "{}",
       "POST", "/api/memory/knowledge/delete-batch", R"({"ids":[1,2]})", "error: 远程批量删除响应缺少 deleted 字段"},
      {"list knowledge", [](const RemoteMemoryClient& c) { return text_of(r::memory_list_knowledge(c, 10, 20)); }, R"({"entries":[]})",
       "GET", "/api/memory/knowledge?limit=10&offset=20", "", "[]"},
      {"list knowledge, bad", [](const RemoteMemoryClient& c) { return text_of(r::memory_list_knowledge(c, 10, 0)); }, "{}", "GET",
       "/api/memory/knowledge?limit=10&offset=0", "", "error: invalid knowledge list response"},
      {"top knowledge, all", [](const RemoteMemoryClient& c) { return text_of(r::memory_top_knowledge_all(c, 5)); },
       R"({"entries":[{"id":1}]})", "GET", "/api/memory/knowledge?limit=5&order=top", "",
       "error: invalid knowledge top response"},
      {"top knowledge without a root", [](const RemoteMemoryClient& c) { return text_of(r::memory_top_knowledge(c, 5, std::nullopt)); },
       R"({"entries":[]})", "GET", "/api/memory/knowledge?limit=5&order=top&project_root=", "", "[]"},
      {"top knowledge, padded root", [](const RemoteMemoryClient& c) { return text_of(r::memory_top_knowledge(c, 5, " /a b ")); },
       fmt::format(R"({{"entries":[{}]}})", kKnowledge), "GET",
       "/api/memory/knowledge?limit=5&order=top&project_root=%2Fa+b", "",
       json::array({record::to_json(*record::from_json<KnowledgeEntry>(json::parse(kKnowledge)))}).dump()},
      {"search knowledge, all", [](const RemoteMemoryClient& c) { return text_of(r::memory_search_knowledge_all(c, " a b", 3)); },
       R"({"entries":[]})", "GET", "/api/memory/knowledge?query=+a+b&limit=3", "", "[]"},
      {"search knowledge, blank root", [](const RemoteMemoryClient& c) { return text_of(r::memory_search_knowledge(c, "a+b", 3, " ")); },
       "{}", "GET", "/api/memory/knowledge?query=a%2Bb&limit=3&project_root=", "",
       "error: invalid knowledge search response"},
      {"add worklog", [](const RemoteMemoryClient& c) { return text_of(r::memory_add_worklog(c, "a", "/p", 1, 20, "s")); }, "{}", "POST",
       "/api/memory/worklog", R"({"agent_id":"a","project_id":"/p","turn_start":1,"turn_end":20,"summary":"s"})",
       "done"},
      {"recent worklog of a project", [](const RemoteMemoryClient& c) { return text_of(r::memory_recent_worklog_project(c, "a", "/p", 3)); },
       R"({"entries":[{"id":1,"agent_id":"a","project_id":"/p","turn_start":1,"turn_end":2,"summary":"s","created_at":5}]})",
       "POST", "/api/memory/worklog/recent", R"({"agent_id":"a","project_id":"/p","limit":3})",
       R"([{"agent_id":"a","created_at":5,"id":1,"project_id":"/p","summary":"s","turn_end":2,"turn_start":1}])"},
      {"recent worklog of every project", [](const RemoteMemoryClient& c) { return text_of(r::memory_recent_worklog(c, "a", 3)); }, "{}",
       "POST", "/api/memory/worklog/recent", R"({"agent_id":"a","project_id":"*","limit":3})",
       "error: invalid worklog response"},
      {"stage dream", [](const RemoteMemoryClient& c) { return text_of(r::memory_stage_dream(c, "a", "s", "d", 0.75)); }, R"({"id":6})",
       "POST", "/api/memory/dreaming/staging", R"({"agent_id":"a","summary":"s","detail":"d","score":0.75})", "6"},
      {"mark dream staging", [](const RemoteMemoryClient& c) { return text_of(r::memory_mark_dream_staging(c, 6, "done")); }, "{}",
       "POST", "/api/memory/dreaming/staging/mark", R"({"id":6,"status":"done"})", "done"},
      {"pending dream staging", [](const RemoteMemoryClient& c) { return text_of(r::memory_pending_dream_staging(c, 4)); }, "{}", "POST",
       "/api/memory/dreaming/staging/pending", R"({"limit":4})", "error: invalid staging list response"},
      {"record dream promotion without target",
       [](const RemoteMemoryClient& c) {
         return text_of(r::memory_record_dream_promotion(c, "a", "s", "d", "note", std::nullopt, 0.5, "light"));
       },
       R"({"id":8})", "POST", "/api/memory/dreaming/promotions",
       R"({"agent_id":"a","summary":"s","detail":"d","target_type":"note","target_id":null,"score":0.5,"phase":"light"})",
       "8"},
      {"list dream promotions", [](const RemoteMemoryClient& c) { return text_of(r::memory_list_dream_promotions(c, 2)); },
       R"({"entries":[]})", "POST", "/api/memory/dreaming/promotions/list", R"({"limit":2})", "[]"},
      {"get meta", [](const RemoteMemoryClient& c) { return text_of(r::memory_get_meta(c, "k")); }, R"({"value":"v"})", "POST",
       "/api/memory/meta/get", R"({"key":"k"})", R"("v")"},
      {"get meta, null", [](const RemoteMemoryClient& c) { return text_of(r::memory_get_meta(c, "k")); }, R"({"value":null})", "POST",
       "/api/memory/meta/get", R"({"key":"k"})", "null"},
      {"get meta, a number", [](const RemoteMemoryClient& c) { return text_of(r::memory_get_meta(c, "k")); }, R"({"value":5})", "POST",
       "/api/memory/meta/get", R"({"key":"k"})", "error: invalid meta get response"},
      {"set meta", [](const RemoteMemoryClient& c) { return text_of(r::memory_set_meta(c, "k", "v")); }, "{}", "POST", "/api/memory/meta",
       R"({"key":"k","value":"v"})", "done"},
      {"store status missing a field", [](const RemoteMemoryClient& c) { return text_of(r::memory_store_status(c)); },
       R"({"chunk_count":1,"spill_count":2,"knowledge_count":3})", "GET", "/api/memory/status", "",
       "error: missing field `db_path`"},
      {"auto cleanup",
       [](const RemoteMemoryClient& c) {
         r::memory_auto_cleanup(c, "a");
         return std::string("returned");
       },
       R"({"ok":false})", "POST", "/api/memory/auto-cleanup", R"({"agent_id":"a"})", "returned"},
  };
  ScriptedHttpServer server;
  const RemoteMemoryClient client = client_for(server.url(), "tok");
  for (const OperationCase& c : cases) {
    SCOPED_TRACE(c.name);
    server.push(ScriptedResponse::json(200, c.reply));
    const std::size_t before = server.requests().size();
    EXPECT_EQ(c.call(client), c.result);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 1);
    const auto& sent = requests.back();
    EXPECT_EQ(sent.method, c.method);
    EXPECT_EQ(sent.target, c.target);
    EXPECT_EQ(sent.header("X-Auth"), "tok");
    if (c.body.empty()) EXPECT_EQ(sent.body, "");
    else EXPECT_EQ(json::parse(sent.body), json::parse(c.body)) << sent.body;
  }
}

TEST(RemoteMemoryOperationsTest, SomeOperationsSendNothing) {
  ScriptedHttpServer server;
  const RemoteMemoryClient client = client_for(server.url());
  EXPECT_EQ(text_of(r::memory_upsert_chunks_batch(client, std::vector<ChunkUpsert>{})), "0");
  auto archive = r::memory_list_knowledge_archive(client, 10);
  ASSERT_FALSE(archive);
  EXPECT_EQ(archive.error().message, "远程记忆后端不支持读取知识归档（请在服务端本机查看）");
  EXPECT_EQ(text_of(r::memory_restore_knowledge(client, 1)),
            "error: 远程记忆后端不支持恢复知识归档（请在服务端本机操作）");
  const std::string invalid_utf8 = "/f\xff";
  EXPECT_FALSE(r::memory_find_file_spill(client, invalid_utf8, 1, 1));
  EXPECT_EQ(r::memory_invalidate_file_spills(client, invalid_utf8), 0);
  EXPECT_TRUE(server.requests().empty());
}

TEST(RemoteMemoryOperationsTest, ABatchTheServerDoesNotKnowFallsBackToSingleUpserts) {
  const std::vector<ChunkUpsert> chunks = {{"/p", "a", 1, 1, "x", 0, "h1"}, {"/p", "b", 1, 1, "y", 0, "h2"},
                                           {"/p", "c", 1, 1, "z", 0, "h3"}};
  auto targets = [](const ScriptedHttpServer& s) {
    std::vector<std::string> out;
    for (const auto& q : s.requests()) out.push_back(q.target);
    return out;
  };
  const std::string batch(routes::kUpsertChunksBatch), single(routes::kUpsertChunk);
  {
    SCOPED_TRACE("404 with an error: every chunk on its own");
    ScriptedHttpServer server;
    server.push(ScriptedResponse::json(404, R"({"error":"no such route"})"));
    for (int i = 0; i < 3; ++i) server.push(ScriptedResponse::json(200, R"({"ok":true})"));
    EXPECT_EQ(text_of(r::memory_upsert_chunks_batch(client_for(server.url()), chunks)), "3");
    EXPECT_EQ(targets(server), (std::vector{batch, single, single, single}));
    EXPECT_EQ(json::parse(server.requests()[2].body)["path"], "b");
  }
  {
    SCOPED_TRACE("the second single upsert fails");
    ScriptedHttpServer server;
    server.push(ScriptedResponse::json(404, R"({"error":"x"})"));
    server.push(ScriptedResponse::json(200, "{}"));
    server.push(ScriptedResponse::json(500, R"({"error":"boom"})"));
    EXPECT_EQ(text_of(r::memory_upsert_chunks_batch(client_for(server.url()), chunks)),
              "error: 记忆 API HTTP 500 Internal Server Error: boom");
    EXPECT_EQ(targets(server), (std::vector{batch, single, single}));
  }
  const struct {
    const char* name;
    int status;
    const char* body;
    const char* result;
  } no_fallback[] = {
      {"500 disk full", 500, R"({"error":"disk full"})", "error: 记忆 API HTTP 500 Internal Server Error: disk full"},
      {"404 with an empty body", 404, "", "error: 记忆 API 响应解析失败: "},
      {"200 without count", 200, "{}", "error: invalid batch upsert response"},
  };
  for (const auto& c : no_fallback) {
    SCOPED_TRACE(c.name);
    ScriptedHttpServer server;
    server.push(ScriptedResponse::json(c.status, c.body));
    const std::string result = text_of(r::memory_upsert_chunks_batch(client_for(server.url()), chunks));
    EXPECT_TRUE(result.starts_with(c.result)) << result;
    EXPECT_EQ(targets(server), (std::vector{batch}));
  }
}

TEST(RemoteMemoryOperationsTest, AnUnreachableServer) {
  const RemoteMemoryClient client = client_for(kUnreachable);
  auto status = r::memory_store_status(client);
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().message.starts_with("记忆 API 请求失败: ")) << status.error().message;
  r::memory_auto_cleanup(client, "a");  // returns quietly
  EXPECT_FALSE(r::memory_fetch_spill_by_hash(client, "h"));
  EXPECT_FALSE(r::memory_find_file_spill(client, "/f", 1, 1));
  zelt::testing::EarlyLogCapture::instance().clear();
  EXPECT_EQ(r::memory_invalidate_file_spills(client, "/f"), 0);
  const auto logged = zelt::testing::EarlyLogCapture::instance().entries();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, "WARN");
  EXPECT_EQ(logged[0].target, "memory");
  EXPECT_TRUE(logged[0].message.starts_with("作废 spill 失败（/f）: 记忆 API 请求失败: ")) << logged[0].message;
}

}  // namespace
}  // namespace zelt::memory_store
