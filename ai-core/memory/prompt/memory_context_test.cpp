// The memory context of the prompt against the real local store of the test's data directory:
// the budget by classes, the sections and their order, the chunk recall cache with an injected
// clock, and a backend that cannot be opened.
#include "memory/prompt/memory_context.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/testing/scoped_temp_dir.hpp"
#include "base/text_truncate.hpp"
#include "memory-store/chunks.hpp"
#include "memory/memory_testing.hpp"
#include "memory/store/memory_backend.hpp"
#include "memory/store/memory_operations.hpp"

namespace zelt::memory {
namespace {

namespace fs = std::filesystem;
using memory_store::NoteEntry;
using memory_store::SearchHit;

chat::ChatMessage user(std::string text) {
  chat::ChatMessage m;
  m.role = "user";
  m.content = std::move(text);
  return m;
}

NoteEntry note(std::int64_t id, std::string scope) {
  NoteEntry n;
  n.id = id;
  n.scope = std::move(scope);
  return n;
}

class MemoryContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = shared_local_backend();
    ASSERT_TRUE(opened) << opened.error().message;
    backend_.emplace(std::move(*opened));
    request_.agent_id = std::string("ctx-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override { install_message_classifiers({}); }
  std::string build() {
    request_.messages = messages_;
    return build_memory_context(request_, cache_);
  }
  std::int64_t now_ = 1'800'000'000;
  ChunkRecallCache cache_{[this] { return now_; }};
  std::vector<chat::ChatMessage> messages_;
  MemoryContextRequest request_;
  std::optional<MemoryBackend> backend_;
};

TEST(ContextBudgetTest, WholeClassesInAscendingOrder) {
  const std::vector<ContextSection> sections = {
      {0, std::string(10, 's')}, {6, std::string(30, 'p')}, {6, std::string(30, 'l')}, {4, std::string(20, 'w')},
      {5, std::string(45, 'f')}};
  // 100 characters: 10 for the summary, 20 for class 4, class 5 (45) fits, class 6 (60) does not.
  EXPECT_EQ(allocate_context_budget(sections, 100), (BudgetAllocation{{0, 4, 5}, false, 0}));
  // Class 5 does not fit either, but the smaller class 4 before it is kept.
  EXPECT_EQ(allocate_context_budget(sections, 40), (BudgetAllocation{{0, 4}, false, 0}));
  EXPECT_EQ(allocate_context_budget(sections, 4), (BudgetAllocation{{0}, true, 4}));
  EXPECT_EQ(allocate_context_budget(sections, 0), (BudgetAllocation{{0}, true, 1}));
}

TEST(ContextBudgetTest, NotesByScopeAndChunkLines) {
  const std::vector<NoteEntry> notes = {note(1, "project"), note(2, "general"), note(3, "Project"),
                                        note(4, "project"), note(5, "general")};
  std::vector<std::int64_t> kept;
  for (const NoteEntry& n : limit_notes_by_scope(notes, 2)) kept.push_back(n.id);
  EXPECT_EQ(kept, (std::vector<std::int64_t>{1, 2, 3}));

  const std::vector<SearchHit> hits = {{1, "a", "low", 0.049f, 0, std::nullopt},
                                       {2, "b", std::string(700, 'x'), 0.5f, 0, std::nullopt},
                                       {3, "c", "third", 0.25f, 0, std::nullopt}};
  const RenderedChunks all = render_chunk_hits(hits, 10000);
  EXPECT_EQ(all.text, "- [b] 2 (score 0.50)\n" + std::string(600, 'x') + "\n- [c] 3 (score 0.25)\nthird\n");
  EXPECT_EQ(all.injected_ids, (std::vector<std::int64_t>{2, 3}));
  EXPECT_EQ(render_chunk_hits(hits, 100).text, "");
}

TEST_F(MemoryContextTest, OffGivesNothingAndTheSummaryHasTheFirstClaim) {
  request_.summary = "earlier we fixed the parser";
  request_.task_panel = "✅ parser";
  request_.settings.enabled = false;
  EXPECT_EQ(build(), "");
  request_.settings.enabled = true;
  request_.settings.runtime_ctx_budget_chars = 20;
  const std::string cut = build();
  EXPECT_EQ(base::count_chars(cut), 20u);
  EXPECT_TRUE(cut.starts_with("\n\n## 历史对话摘要\n")) << cut;
  request_.settings.runtime_ctx_budget_chars = 0;
  EXPECT_EQ(build(), "\n");
}

TEST_F(MemoryContextTest, SectionsInTheirOrderWithWorkLogFilesAndNotes) {
  zelt::testing::ScopedTempDir dir;
  const fs::path kept = dir.path() / "kept.txt";
  std::ofstream(kept) << "unchanged";
  const auto stamp = memory_store::file_stamp(kept, fs::last_write_time(kept), fs::file_size(kept));
  const std::int64_t kept_id =
      memory_spill_with_file(*backend_, request_.agent_id, "read_file", "s", "unchanged", stamp).value();
  const std::int64_t gone_id = memory_spill_with_file(*backend_, request_.agent_id, "read_file", "s", "gone",
                                                      memory_store::FileStamp{(dir.path() / "gone.txt").string(), 1, 2})
                                   .value();
  ASSERT_TRUE(memory_add_worklog(*backend_, request_.agent_id, "", 1, 10, "- 修好了解析器"));
  ASSERT_TRUE(memory_add_note_general(*backend_, "preference", "likes short answers", "", request_.agent_id, 0.8));
  ASSERT_TRUE(memory_add_note_general(*backend_, "lesson", "run the tests first", "", request_.agent_id, 0.8));
  ASSERT_TRUE(memory_add_note_general(*backend_, "fact", "the parser lives in parse.rs", "detail", request_.agent_id, 0.8));
  request_.summary = "summary";
  request_.task_panel = "panel";
  request_.background_feedback = "\n\n## 后台任务反馈（无需再轮询）\ndone";
  messages_ = {user("where does the parser live? likes short answers")};
  const std::string text = build();
  const std::vector<std::string> headings = {"## 历史对话摘要", "## 当前任务面板", "## 近期工作日记（AI 自动摘要，已完成勿重复）",
                                             "## 当前会话已读取文件（已外置到记忆库）", "## 用户偏好（来自历史对话）",
                                             "## 近期教训（务必避免）", "## 后台任务反馈（无需再轮询）", "## 相关用户笔记"};
  std::size_t at = 0;
  for (const std::string& h : headings) {
    SCOPED_TRACE(h);
    const std::size_t found = text.find(h, at);
    ASSERT_NE(found, std::string::npos) << text;
    at = found;
  }
  EXPECT_NE(text.find("- 第 1-10 轮: - 修好了解析器\n"), std::string::npos);
  EXPECT_NE(text.find(fmt::format("- {} (memory_id={})\n", kept.string(), kept_id)), std::string::npos) << text;
  EXPECT_NE(text.find(fmt::format("- {} ❓[文件可能不存在] (memory_id={})\n", (dir.path() / "gone.txt").string(), gone_id)),
            std::string::npos);
  EXPECT_NE(text.find("💡 ⚠️ 标记的文件已被修改"), std::string::npos);
  const std::string related = text.substr(text.find("## 相关用户笔记"));
  EXPECT_NE(related.find("- [fact] the parser lives in parse.rs (id="), std::string::npos) << related;
  EXPECT_NE(related.find(" (detail)\n"), std::string::npos);
  EXPECT_EQ(related.find("likes short answers"), std::string::npos);  // a preference is never a related note
}

TEST_F(MemoryContextTest, ATrivialMessageTakesTheTopKnowledgeEntryAndNoHint) {
  ASSERT_TRUE(memory_add_knowledge_general(*backend_, "zz top entry", "", "a", 1.0, 0));
  install_message_classifiers({[](std::string_view t) { return t == "ok"; }, [](std::string_view) { return true; }});
  messages_ = {user("ok")};
  request_.settings.inject_notes = false;
  const std::string trivial = build();
  EXPECT_NE(trivial.find("## 共享知识库（通用 + 当前项目，所有 Agent 可读）\n- **"), std::string::npos) << trivial;
  EXPECT_NE(trivial.find("## 知识库检索提示"), std::string::npos);  // the hint follows asks_about_conventions
  install_message_classifiers({});
  messages_.clear();
  const std::string none = build();
  EXPECT_NE(none.find("## 共享知识库"), std::string::npos);
  EXPECT_EQ(none.find("## 知识库检索提示"), std::string::npos);
}

TEST_F(MemoryContextTest, RelatedChunksAreCachedFor30Seconds) {
  zelt::testing::ScopedTempDir project;
  request_.project_root = project.path();
  request_.settings.inject_notes = false;
  request_.settings.inject_global_knowledge = false;
  const std::string key = memory_store::path_key_string(project.path());
  ASSERT_TRUE(memory_upsert_chunk(*backend_, {key, "a.md", 1, 2, "okapi habitat notes", 0, "h1"}));
  messages_ = {user("okapi habitat")};
  const std::string first = build();
  EXPECT_NE(first.find("## 相关项目记忆\n- [a.md] "), std::string::npos) << first;
  ASSERT_TRUE(memory_clear_project(*backend_, key));
  now_ += 30;
  EXPECT_EQ(build(), first);  // within 30 s: no new search
  now_ += 1;
  EXPECT_EQ(build().find("## 相关项目记忆"), std::string::npos);

  ASSERT_TRUE(memory_upsert_chunk(*backend_, {key, "b.md", 1, 2, "okapi " + std::string(300, 'o'), 0, "h2"}));
  request_.settings.retrieval_budget_chars = 10;
  messages_ = {user("okapi")};
  EXPECT_EQ(build().find("## 相关项目记忆"), std::string::npos);  // the first hit alone is over the budget
  request_.settings.retrieval_budget_chars = 8000;
  EXPECT_EQ(build().find("## 相关项目记忆"), std::string::npos);  // the empty text stays cached for 30 s
}

TEST_F(MemoryContextTest, ABackendThatCannotBeOpenedLeavesTheSummaryAndThePanel) {
  testing::FreshDataDir remote([](config::AiConfig& config) {
    config.memory.store_backend = config::MemoryStoreBackend::ZeltAgent;
    config.memory.remote_base_url = "http://127.0.0.1:1";
  });
  request_.summary = "summary";
  request_.task_panel = "panel";
  request_.background_feedback = "\n\n## 后台任务反馈（无需再轮询）\ndone";
  messages_ = {user("anything")};
  // A remote backend opens without a request; every query then fails and leaves its section out.
  const std::string text = build();
  EXPECT_TRUE(text.starts_with("\n\n## 历史对话摘要\n")) << text;
  EXPECT_NE(text.find("\n\n\n## 当前任务面板\npanel\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("## 相关项目记忆"), std::string::npos);
  EXPECT_EQ(text.find("## 共享知识库"), std::string::npos);
}

}  // namespace
}  // namespace zelt::memory
