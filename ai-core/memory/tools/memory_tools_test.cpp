// The memory tools through the tool body table, against the real local store and conversation
// index of the test's data directory.
#include "memory/tools/memory_tools.hpp"

#include <fstream>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/conversation_fts/fts_index.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "memory-store/chunks.hpp"
#include "memory/store/memory_backend.hpp"
#include "memory/store/memory_operations.hpp"
#include "memory/store/project_index.hpp"
#include "memory/worklog/worklog_md.hpp"
#include "ai/tool_catalog/execute/small_tool_bodies.hpp"
#include "memory/write_count.hpp"

namespace zelt::tools {
// Failures show the outcome's kind and text.
void PrintTo(const ToolBodyOutcome& outcome, std::ostream* out) {
  *out << "kind " << static_cast<int>(outcome.kind) << ": " << outcome.text;
}
}  // namespace zelt::tools

namespace zelt::memory {
namespace {

using nlohmann::json;
using tools::ToolBodyOutcome;

class MemoryToolsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { register_memory_tool_bodies(); }
  ToolBodyOutcome call(std::string_view name, const json& arguments) {
    tools::ToolContext context;
    context.config = std::make_shared<const config::AiConfig>(config_);
    context.agent_id = agent_;
    context.session_permission_categories = granted_;
    const tools::ToolBody body = tools::find_tool_body(name, tools::ToolRoad::Dispatcher);
    EXPECT_TRUE(body) << name;
    if (!body) return {};
    return body(tools::ToolBodyCall{name, name, arguments, context});
  }
  config::AiConfig config_ = config::default_ai_config();
  std::string agent_ = "caller";
  std::optional<std::set<std::string>> granted_;
};

// The id a write reply names after "id=", up to the next blank or bracket.
std::string memory_tools_reply_id(const std::string& reply) {
  const auto at = reply.find("id=") + 3;
  const auto end = reply.find_first_of(" （", at);
  return reply.substr(at, end - at);
}

// The number of "\n---\n"-joined blocks of a listing.
std::size_t memory_tools_block_count(const std::string& listing) {
  std::size_t blocks = 1;
  for (auto at = listing.find("\n---\n"); at != std::string::npos; at = listing.find("\n---\n", at + 1)) ++blocks;
  return blocks;
}

TEST(MemorySearchHitsTest, HitsAreJoinedWithTheirScoreAndCutAt800Characters) {
  const std::string long_text = std::string(799, 'x') + "éy";
  EXPECT_EQ(format_memory_search_hits({{1, "a.rs", "fn a", 0.5f, 0, std::nullopt}, {22, "b/c.md", long_text, 0.12345f, 0, std::nullopt}}),
            "#1 [a.rs] score=0.500\nfn a\n---\n#22 [b/c.md] score=0.123\n" + std::string(799, 'x') + "é");
}

TEST_F(MemoryToolsTest, MemorySearchLooksInTheWorkspacesChunks) {
  EXPECT_EQ(call("memory_search", json::object()), ToolBodyOutcome::refused("缺少 `query`"));
  config_.project_root.reset();
  config_.default_workspace.reset();
  EXPECT_EQ(call("memory_search", {{"query", "q"}}),
            ToolBodyOutcome::failed("未设置工作目录：请打开项目，或在权限设置中配置默认工作目录（default_workspace）"));

  zelt::testing::ScopedTempDir project;
  config_.project_root = project.path().string();
  config_.memory.search_top_k = 1;
  EXPECT_EQ(call("memory_search", {{"query", "zebra"}}), ToolBodyOutcome::output("无匹配记忆块"));
  auto backend = shared_local_backend();
  ASSERT_TRUE(backend);
  const std::string key = memory_store::path_key_string(project.path());
  for (int i = 1; i <= 3; ++i)
    ASSERT_TRUE(memory_upsert_chunk(*backend, {key, fmt::format("f{}.md", i), 1, 2, fmt::format("zebra stripes {}", i), 0,
                                               fmt::format("h{}", i)}));
  const ToolBodyOutcome one = call("memory_search", {{"query", "zebra"}, {"top_k", "5"}});
  ASSERT_EQ(one.kind, ToolBodyOutcome::Kind::Output) << one.text;
  EXPECT_EQ(one.text.find("\n---\n"), std::string::npos) << one.text;  // search_top_k 1
  EXPECT_TRUE(one.text.starts_with("#")) << one.text;
  const ToolBodyOutcome three = call("memory_search", {{"query", "zebra"}, {"top_k", 5}});
  std::size_t separators = 0;
  for (auto at = three.text.find("\n---\n"); at != std::string::npos; at = three.text.find("\n---\n", at + 1)) ++separators;
  EXPECT_EQ(separators, 2u) << three.text;
  EXPECT_GE(memory_recall_count(*backend, one.text.substr(one.text.find('\n') + 1)).value_or(0), 1u);
}

TEST_F(MemoryToolsTest, MemoryStatusReportsTheStore) {
  auto backend = shared_local_backend();
  ASSERT_TRUE(backend);
  auto status = memory_store_status(*backend);
  ASSERT_TRUE(status);
  EXPECT_EQ(call("memory_status", json::object()),
            ToolBodyOutcome::output(fmt::format("记忆库: {}\n项目文本块: {}\n外置工具结果: {}\n全局共享知识: {}",
                                                status->db_path, status->chunk_count, status->spill_count,
                                                status->knowledge_count)));
}

// A note is the calling agent's, a shared one an entry of the knowledge base that the knowledge
// search finds; a second note like the first is flagged unless it replaces it.
TEST_F(MemoryToolsTest, NotesAndSharedKnowledgeAreWrittenAndFound) {
  config_.project_root.reset();
  const auto writes = memory_write_count();
  EXPECT_EQ(call("memory_note", {{"summary", ""}}), ToolBodyOutcome::refused("缺少 `summary`"));
  EXPECT_EQ(memory_write_count(), writes);

  const ToolBodyOutcome shared =
      call("memory_note", {{"summary", "ocelot 发布流程走 make release"}, {"scope", "shared"}, {"sensitive", false}});
  ASSERT_EQ(shared.kind, ToolBodyOutcome::Kind::Output) << shared.text;
  EXPECT_TRUE(shared.text.starts_with("📚 已写入共享知识库 id=")) << shared.text;
  EXPECT_TRUE(shared.text.ends_with("（scope=general）")) << shared.text;
  const ToolBodyOutcome secret = call("memory_note", {{"summary", "ocelot 的 password 在 vault"}, {"scope", "global"}});
  EXPECT_TRUE(secret.text.starts_with("🔒 已写入敏感共享知识 id=")) << secret.text;
  const ToolBodyOutcome found = call("memory_knowledge_search", {{"query", "ocelot 发布流程"}});
  ASSERT_EQ(found.kind, ToolBodyOutcome::Kind::Output) << found.text;
  EXPECT_NE(found.text.find("make release"), std::string::npos) << found.text;
  EXPECT_EQ(found.text.find("vault"), std::string::npos) << "a sensitive summary stays hidden: " << found.text;
  EXPECT_EQ(call("memory_knowledge_search", json::object()), ToolBodyOutcome::refused("缺少 `query`"));

  const ToolBodyOutcome first = call("memory_note", {{"summary", "ocelot 偏好简短回答"}, {"category", "preference"}});
  ASSERT_TRUE(first.text.starts_with("📝 笔记已记录 id=")) << first.text;
  EXPECT_NE(first.text.find("category=preference（仅当前 Agent · scope=general）"), std::string::npos) << first.text;
  const std::string first_id = first.text.substr(first.text.find("id=") + 3, first.text.find(' ', first.text.find("id=")) - first.text.find("id=") - 3);
  const ToolBodyOutcome again = call("memory_note", {{"summary", "ocelot 偏好简短回答"}, {"category", "preference"}});
  EXPECT_NE(again.text.find("⚠ 疑似与旧笔记 #" + first_id + " 冲突/重复"), std::string::npos) << again.text;
  const ToolBodyOutcome replacing =
      call("memory_note", {{"summary", "ocelot 偏好简短回答"}, {"category", "preference"}, {"supersedes", first_id}});
  EXPECT_NE(replacing.text.find("；旧笔记 #" + first_id + " 已标记被取代"), std::string::npos) << replacing.text;
  EXPECT_EQ(replacing.text.find("⚠ 疑似与旧笔记 #" + first_id), std::string::npos) << replacing.text;
  EXPECT_EQ(memory_write_count(), writes + 5);
}

// The knowledge base is listed, and a sensitive entry is deleted only with the permission.
TEST_F(MemoryToolsTest, ManageListsAndDeletesKnowledgeKeepingSensitiveEntriesWithoutThePermission) {
  config_.prompt_language = config::PromptLanguage::Zh;
  const ToolBodyOutcome made = call("memory_note", {{"summary", "lynx token 存在 keyring"}, {"scope", "shared"}});
  ASSERT_TRUE(made.text.starts_with("🔒")) << made.text;
  const std::string id = made.text.substr(made.text.find("id=") + 3, made.text.find("（") - made.text.find("id=") - 3);
  const ToolBodyOutcome listed = call("manage_knowledge", {{"action", "manage"}, {"sub_action", "list"}});
  EXPECT_NE(listed.text.find("#" + id), std::string::npos) << listed.text;
  EXPECT_EQ(call("manage_knowledge", {{"action", "manage"}, {"sub_action", "delete"}, {"id", id}}),
            ToolBodyOutcome::failed("敏感条目需 knowledge_sensitive 授权才能删除: [" + id +
                                    "]；请先 request_security_permission policy=knowledge_sensitive"));
  EXPECT_EQ(call("manage_knowledge", {{"action", "manage"}, {"sub_action", "LIST"}}),
            ToolBodyOutcome::failed("未知 action: LIST，可选 list / archive / restore / delete / delete_many"));
  EXPECT_EQ(call("manage_knowledge", {{"action", "delete_many"}, {"ids", "999999991，999999992"}}),
            ToolBodyOutcome::output("已删除 0 条全局知识条目"));
}

TEST_F(MemoryToolsTest, SearchConversationsKeepsToTheCallerUnlessAllAgentsIsTrue) {
  ASSERT_TRUE(conversation_fts::with_shared_fts_connection([](sqlite::Database& db) -> Result<void> {
    for (int i = 0; i < 35; ++i)
      ZELT_TRY(conversation_fts::upsert_fts_row(db, fmt::format("c{}", i), "caller", std::nullopt, "t",
                                                "walrus migration notes", 1700000000 + i));
    return conversation_fts::upsert_fts_row(db, "other1", "other", std::nullopt, "t", "walrus by another agent",
                                            1700000100);
  }));
  config_.project_root.reset();
  EXPECT_EQ(call("search_conversations", json::object()), ToolBodyOutcome::refused("缺少 `query`"));
  auto count_hits = [](const std::string& text) {
    std::size_t n = 0;
    for (auto at = text.find("\n- `"); at != std::string::npos; at = text.find("\n- `", at + 1)) ++n;
    return n;
  };
  const ToolBodyOutcome capped = call("search_conversations", {{"query", "walrus"}, {"top_k", 100}});
  ASSERT_EQ(capped.kind, ToolBodyOutcome::Kind::Output) << capped.text;
  EXPECT_EQ(count_hits(capped.text), 30u) << capped.text;
  const ToolBodyOutcome mine = call("search_conversations", {{"query", "another agent"}, {"all_agents", "true"}});
  EXPECT_EQ(count_hits(mine.text), 0u) << mine.text;
  const ToolBodyOutcome everyone = call("search_conversations", {{"query", "another agent"}, {"all_agents", true}});
  EXPECT_EQ(count_hits(everyone.text), 1u) << everyone.text;
  EXPECT_NE(everyone.text.find("other1"), std::string::npos);
}

// The note tool's readings of its arguments, one case a row.
TEST_F(MemoryToolsTest, NoteTypeScopeAndSummaryReadings) {
  config_.project_root.reset();
  struct Case {
    const char* name;
    json arguments;
    const char* expected_start;  // empty: the call is refused
    const char* expected_part;
  };
  const std::vector<Case> cases{
      {"a valid category wins", {{"summary", "wombat a"}, {"category", "fact"}, {"type", "lesson"}}, "📝", "category=fact（"},
      {"category compares exactly", {{"summary", "wombat b"}, {"category", "Fact"}, {"type", "lesson"}}, "📝", "category=lesson（"},
      {"neither is a type", {{"summary", "wombat c"}, {"category", "x"}, {"type", "y"}}, "📝", "category=general（"},
      {"empty summary", {{"summary", ""}}, "", ""},
      {"no summary", {{"detail", "d"}}, "", ""},
      {"blank summary is accepted", {{"summary", "   "}}, "📝", "category=general"},
      {"Global in another case writes a note", {{"summary", "wombat d"}, {"scope", "Global"}}, "📝", "仅当前 Agent"},
      {"agent scope writes a note", {{"summary", "wombat e"}, {"scope", "agent"}}, "📝", "仅当前 Agent"},
      {"project scope without a root", {{"summary", "wombat f"}, {"note_scope", "project"}}, "📝", "· scope=general）"},
      {"a password makes shared knowledge sensitive", {{"summary", "wombat password 是 hunter2"}, {"scope", "shared"}}, "🔒 已写入敏感共享知识 id=", "读取需用户授权 policy=knowledge_sensitive）"},
      {"sensitive false keeps it plain", {{"summary", "wombat password 是 hunter3"}, {"scope", "shared"}, {"sensitive", false}}, "📚 已写入共享知识库 id=", "（scope=general）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto writes = memory_write_count();
    const ToolBodyOutcome reply = call("memory_note", c.arguments);
    if (std::string_view(c.expected_start).empty()) {
      EXPECT_EQ(reply, ToolBodyOutcome::refused("缺少 `summary`"));
      EXPECT_EQ(memory_write_count(), writes);
      continue;
    }
    ASSERT_EQ(reply.kind, ToolBodyOutcome::Kind::Output) << reply.text;
    EXPECT_TRUE(reply.text.starts_with(c.expected_start)) << reply.text;
    EXPECT_NE(reply.text.find(c.expected_part), std::string::npos) << reply.text;
    EXPECT_EQ(memory_write_count(), writes + 1);
  }
}

// Supersession and the duplicate warning: the warning names the earlier note, never the new one,
// and a note the call supersedes is not compared.
TEST_F(MemoryToolsTest, NoteSupersessionAndDuplicateWarning) {
  config_.project_root.reset();
  agent_ = "dupe-agent";
  const ToolBodyOutcome first = call("memory_note", {{"summary", "aardvark deploys run on friday"}, {"category", "decision"}});
  const std::string first_id = memory_tools_reply_id(first.text);
  const ToolBodyOutcome lone = call("memory_note", {{"summary", "entirely different quokka words"}, {"category", "decision"}});
  EXPECT_EQ(lone.text.find("⚠ 疑似"), std::string::npos) << "a note is not its own duplicate: " << lone.text;
  const ToolBodyOutcome second = call("memory_note", {{"summary", "aardvark deploys run on friday"}, {"category", "decision"}});
  const std::string second_id = memory_tools_reply_id(second.text);
  EXPECT_NE(second.text.find("\n⚠ 疑似与旧笔记 #" + first_id + " 冲突/重复（相似度 100%，摘要：「aardvark deploys run on friday」）。若本条取代它，请带 supersedes=" + first_id + " 重存"), std::string::npos) << second.text;
  EXPECT_EQ(second.text.find("#" + second_id + " 冲突"), std::string::npos) << second.text;

  // Superseding the second: the first is still live and near-equal, so it is the one warned about.
  const ToolBodyOutcome third = call("memory_note", {{"summary", "aardvark deploys run on friday"}, {"category", "decision"}, {"supersedes", second_id}});
  EXPECT_NE(third.text.find("；旧笔记 #" + second_id + " 已标记被取代"), std::string::npos) << third.text;
  EXPECT_NE(third.text.find("⚠ 疑似与旧笔记 #" + first_id + " "), std::string::npos) << third.text;
  const std::string third_id = memory_tools_reply_id(third.text);
  const ToolBodyOutcome own = call("memory_note", {{"summary", "quokka own"}, {"category", "goal"}, {"supersedes", "999999999"}});
  EXPECT_NE(own.text.find("（⚠ supersedes 无效：旧笔记 #999999999 不存在或已被取代）"), std::string::npos) << own.text;
  const ToolBodyOutcome again = call("memory_note", {{"summary", "aardvark deploys run on friday"}, {"category", "decision"}, {"supersedes", " " + second_id + " "}});
  EXPECT_NE(again.text.find("（⚠ supersedes 无效：旧笔记 #" + second_id), std::string::npos) << again.text;
  EXPECT_EQ(again.text.find("#" + memory_tools_reply_id(again.text) + " 冲突"), std::string::npos) << again.text;
  EXPECT_NE(third_id, first_id);

  // `supersedes` naming the note being written (the store gives the next row id) is passed over.
  const std::int64_t next = std::stoll(memory_tools_reply_id(call("memory_note", {{"summary", "numbat one"}}).text)) + 1;
  const ToolBodyOutcome self = call("memory_note", {{"summary", "numbat two"}, {"supersedes", std::to_string(next)}});
  ASSERT_EQ(memory_tools_reply_id(self.text), std::to_string(next)) << self.text;
  EXPECT_EQ(self.text.find("supersedes"), std::string::npos) << self.text;
  EXPECT_EQ(self.text.find("取代"), std::string::npos) << self.text;
}

TEST_F(MemoryToolsTest, KnowledgeSearchTopKAndRecallRecords) {
  config_.project_root.reset();
  config_.prompt_language = config::PromptLanguage::Zh;
  auto backend = shared_local_backend();
  ASSERT_TRUE(backend);
  for (int i = 0; i < 7; ++i)
    ASSERT_TRUE(memory_add_knowledge(*backend, fmt::format("pangolin rule {}", i), "", "seed", 0.5, 0, std::nullopt, "general"));
  for (const json& top_k : {json(-3), json(2.5), json("x")}) {
    SCOPED_TRACE(top_k.dump());
    const ToolBodyOutcome found = call("memory_knowledge_search", {{"query", "pangolin rule"}, {"top_k", top_k}});
    ASSERT_EQ(found.kind, ToolBodyOutcome::Kind::Output) << found.text;
    EXPECT_EQ(memory_tools_block_count(found.text), 5u) << found.text;
  }
  EXPECT_EQ(memory_tools_block_count(call("memory_knowledge_search", {{"query", "pangolin rule"}, {"top_k", 2}}).text), 2u);
  const auto recalls = memory_recall_count(*backend, "pangolin rule 0");
  ASSERT_TRUE(recalls);
  EXPECT_GE(*recalls, 1u) << "each hit is recorded as a knowledge recall";
  EXPECT_EQ(call("memory_knowledge_search", {{"query", "zzqxv"}}), ToolBodyOutcome::output("共享知识库中无匹配条目"));
  config_.prompt_language = config::PromptLanguage::En;
  EXPECT_EQ(call("memory_knowledge_search", {{"query", "zzqxv"}}),
            ToolBodyOutcome::output("No matching entries in the shared knowledge base"));
}

TEST_F(MemoryToolsTest, ManageLimitsArchiveRestoreAndBatchDeletion) {
  config_.project_root.reset();
  config_.prompt_language = config::PromptLanguage::Zh;
  auto backend = shared_local_backend();
  ASSERT_TRUE(backend);
  for (int i = 0; i < 205; ++i)
    ASSERT_TRUE(memory_add_knowledge(*backend, fmt::format("civet {}", i), "", "seed", 0.5, 0, std::nullopt, "general"));
  EXPECT_EQ(memory_tools_block_count(call("manage_knowledge", {{"action", "list"}, {"limit", 1000}}).text), 200u);
  EXPECT_EQ(memory_tools_block_count(call("manage_knowledge", {{"action", "list"}, {"limit", "10"}}).text), 50u);
  EXPECT_EQ(memory_tools_block_count(call("manage_knowledge", {{"action", "manage"}, {"sub_action", "list"}, {"limit", 3}}).text), 3u);

  // Called directly, the action itself is the operation.
  const auto plain = memory_add_knowledge(*backend, "civet plain", "", "seed", 0.5, 0, std::nullopt, "general");
  ASSERT_TRUE(plain);
  const auto writes = memory_write_count();
  EXPECT_EQ(call("manage_knowledge", {{"action", "delete"}, {"id", *plain}}), ToolBodyOutcome::output("已删除 1 条全局知识条目"));
  EXPECT_EQ(memory_write_count(), writes + 1);
  EXPECT_EQ(call("manage_knowledge", {{"action", "delete"}, {"id", *plain}}), ToolBodyOutcome::output("已删除 0 条全局知识条目"));
  EXPECT_EQ(memory_write_count(), writes + 1) << "deleting nothing is no write";
  EXPECT_EQ(call("manage_knowledge", {{"sub_action", "list"}}), ToolBodyOutcome::refused("缺少 `action`"));

  const ToolBodyOutcome archive = call("manage_knowledge", {{"action", "manage"}, {"sub_action", "archive"}});
  ASSERT_EQ(archive.kind, ToolBodyOutcome::Kind::Output) << archive.text;
  EXPECT_TRUE(archive.text == "知识归档为空（超容量时被移出的条目会出现在这里，可 restore 恢复）" ||
              (archive.text.starts_with("知识归档 ") && archive.text.ends_with("id=<归档 id>) 取回。")))
      << archive.text;
  EXPECT_EQ(call("manage_knowledge", {{"action", "manage"}, {"sub_action", "restore"}, {"id", 987654321}}),
            ToolBodyOutcome::failed("归档里没有 id=987654321 的条目。"));

  // Three entries, the first and the last sensitive, named in one string with a full-width comma
  // and a blank.
  std::vector<std::int64_t> ids;
  for (const int sensitivity : {1, 0, 1}) {
    const auto id = memory_add_knowledge(*backend, fmt::format("civet batch {}", sensitivity), "", "seed", 0.5,
                                         sensitivity, std::nullopt, "general");
    ASSERT_TRUE(id);
    ids.push_back(*id);
  }
  const json batch = {{"action", "manage"}, {"sub_action", "delete_many"}, {"ids", fmt::format("{}，{} {}", ids[0], ids[1], ids[2])}};
  EXPECT_EQ(call("manage_knowledge", batch),
            ToolBodyOutcome::failed(fmt::format("敏感条目需 knowledge_sensitive 授权才能删除: [{}, {}]；请先 "
                                                "request_security_permission policy=knowledge_sensitive",
                                                ids[0], ids[2])));
  granted_ = std::set<std::string>{"knowledge_sensitive"};
  EXPECT_EQ(call("manage_knowledge", batch), ToolBodyOutcome::output("已删除 3 条全局知识条目")) << "nothing was deleted before";

  config_.prompt_language = config::PromptLanguage::En;
  EXPECT_EQ(call("manage_knowledge", {{"action", "manage"}, {"sub_action", "restore"}, {"id", 987654321}}),
            ToolBodyOutcome::failed("No archived entry with id=987654321."));
  const ToolBodyOutcome english = call("manage_knowledge", {{"action", "manage"}, {"sub_action", "archive"}});
  EXPECT_TRUE(english.text == "Knowledge archive is empty (over-capacity entries land here; use restore)" ||
              english.text.starts_with("Knowledge archive ("))
      << english.text;
  EXPECT_EQ(call("manage_knowledge", {{"action", "manage"}, {"sub_action", "LIST"}}),
            ToolBodyOutcome::failed("Unknown action: LIST; use list / archive / restore / delete / delete_many"));
}

// The archive listing over real archived entries, in both languages.
TEST_F(MemoryToolsTest, ManageArchiveListsEntriesNewestFirst) {
  config_.project_root.reset();
  config_.prompt_language = config::PromptLanguage::Zh;
  auto backend = shared_local_backend();
  ASSERT_TRUE(backend);
  // Two entries at least, so that a capacity of one archives the less important.
  ASSERT_TRUE(memory_add_knowledge(*backend, "genet kept", "", "seed", 0.9, 0, std::nullopt, "general"));
  ASSERT_TRUE(memory_add_knowledge(*backend, "genet archived", "", "seed", 0.01, 0, std::nullopt, "general"));
  EXPECT_GE(memory_archive_knowledge_over_capacity(*backend, 1), 1u);
  const ToolBodyOutcome zh = call("manage_knowledge", {{"action", "manage"}, {"sub_action", "archive"}, {"limit", 1}});
  EXPECT_TRUE(zh.text.starts_with("知识归档 1 条（最新在前）：\n- id=")) << zh.text;
  EXPECT_NE(zh.text.find(" · 重要度 "), std::string::npos) << zh.text;
  EXPECT_TRUE(zh.text.ends_with("\n\n可用 memory_admin(action=\"manage\", sub_action=\"restore\", id=<归档 id>) 取回。")) << zh.text;
  config_.prompt_language = config::PromptLanguage::En;
  const ToolBodyOutcome en = call("manage_knowledge", {{"action", "manage"}, {"sub_action", "archive"}, {"limit", 1}});
  EXPECT_TRUE(en.text.starts_with("Knowledge archive (1 entries, newest first):\n- id=")) << en.text;
  EXPECT_TRUE(en.text.ends_with("\nRestore with memory_admin(action=\"manage\", sub_action=\"restore\", id=<archive id>).")) << en.text;
}

// The index tool over real project folders.
TEST_F(MemoryToolsTest, IndexProjectReportsTheRun) {
  zelt::testing::ScopedTempDir project;
  config_.project_root = project.path().string();
  EXPECT_EQ(call("memory_index_project", {{"action", "index"}}), ToolBodyOutcome::output("已索引 0 个文件、0 个块，跳过 0"));

  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(project.path() / name) << text;
  };
  write("a.bin", "x");
  write("b.bin", "y");
  write("blank.md", "  \n\n");
  write("code.rs", "fn main() {}\n");
  const ToolBodyOutcome run = call("memory_index_project", json::object());
  ASSERT_EQ(run.kind, ToolBodyOutcome::Kind::Output) << run.text;
  EXPECT_TRUE(run.text.starts_with("已索引 1 个文件、1 个块，跳过 3（empty=1、non_text=2）\n- 跳过 ")) << run.text;
  EXPECT_NE(run.text.find("\n- 跳过 blank.md：empty（4 字节）"), std::string::npos) << run.text;
  EXPECT_NE(run.text.find("\n- 跳过 a.bin：non_text（0 字节）"), std::string::npos) << run.text;

  // More text files than the limit: the warning, and the files left out show a size of 0.
  config_.memory.index_max_files = 1;
  write("more.md", "more\n");
  const ToolBodyOutcome limited = call("memory_index_project", json::object());
  EXPECT_NE(limited.text.find("；⚠️ 已达索引文件上限，索引不完整（见 skipped_examples / 调大 memory.index_max_files）"),
            std::string::npos)
      << limited.text;
  EXPECT_NE(limited.text.find("：over_file_limit（0 字节）"), std::string::npos) << limited.text;

  config_.project_root.reset();
  config_.default_workspace.reset();
  EXPECT_EQ(call("memory_index_project", json::object()),
            ToolBodyOutcome::failed("未设置工作目录：请打开项目，或在权限设置中配置默认工作目录（default_workspace）"));
}

TEST(MemoryIndexReportTest, ReasonsLimitWarningAndTheFirstTenExamples) {
  ProjectIndexStats stats;
  stats.files = 2;
  stats.chunks = 3;
  for (int i = 0; i < 12; ++i) record_index_skip(stats, fmt::format("f{:02}.md", i), "over_file_limit", 0);
  record_index_skip(stats, "z.bin", "non_text", 7);
  record_index_skip(stats, "e.md", "empty", 2);
  stats.limit_reached = true;
  std::string expected = "已索引 2 个文件、3 个块，跳过 14（empty=1、non_text=1、over_file_limit=12）；⚠️ 已达索引文件上限，索引不完整"
                         "（见 skipped_examples / 调大 memory.index_max_files）";
  for (int i = 0; i < 10; ++i) expected += fmt::format("\n- 跳过 f{:02}.md：over_file_limit（0 字节）", i);
  EXPECT_EQ(format_index_report(stats), expected);
}

}  // namespace
}  // namespace zelt::memory

namespace zelt::memory {
namespace {

// read_file's large-read notes go through the project's real work log.
TEST_F(MemoryToolsTest, LargeReadsAreNotedInTheProjectWorkLog) {
  zelt::testing::ScopedTempDir project;
  config_.project_root = project.path().string();
  tools::ToolContext context;
  context.config = std::make_shared<const config::AiConfig>(config_);
  const std::filesystem::path read = project.path() / "big.txt";

  const std::string first = tools::annotate_large_read(context, read, std::string(40000, 'x'));
  EXPECT_TRUE(first.starts_with("📌 本次读入约 39 KB。")) << first.substr(0, 200);
  const std::string log = worklog_tail_lines(worklog_md_path(project.path()), 5);
  EXPECT_NE(log.find("读了 " + read.string() + "（约 39 KB）"), std::string::npos) << log;

  const std::string second = tools::annotate_large_read(context, read, std::string(40000, 'x'));
  EXPECT_TRUE(second.starts_with("🔁 **本文件你近期已经读过**（工作日志那条：- [")) << second.substr(0, 300);
}

}  // namespace
}  // namespace zelt::memory
