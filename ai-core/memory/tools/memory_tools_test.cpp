// The memory tools through the tool body table, against the real local store and conversation
// index of the test's data directory.
#include "memory/tools/memory_tools.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/conversation_fts/fts_index.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "memory-store/chunks.hpp"
#include "memory/store/memory_backend.hpp"
#include "memory/store/memory_operations.hpp"
#include "memory/worklog/worklog_md.hpp"
#include "ai/tool_catalog/execute/small_tool_bodies.hpp"
#include "memory/write_count.hpp"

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
    context.agent_id = "caller";
    const tools::ToolBody body = tools::find_tool_body(name, tools::ToolRoad::Dispatcher);
    EXPECT_TRUE(body) << name;
    if (!body) return {};
    return body(tools::ToolBodyCall{name, name, arguments, context});
  }
  config::AiConfig config_ = config::default_ai_config();
};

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
