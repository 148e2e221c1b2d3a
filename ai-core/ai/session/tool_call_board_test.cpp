#include "ai/session/tool_call_board.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/session/session.hpp"
#include "ai/tasks/task_board_ops.hpp"
#include "i18n/localisation.hpp"

namespace zelt::session {
namespace {

using nlohmann::json;

class ToolCallBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_locale_ = i18n::current_locale();
    i18n::set_current_locale(i18n::zh_cn_tag());
    session_.config.prompt_language = config::PromptLanguage::Zh;
    session_.conversation_id = "conv";
    session_.event_sink = std::make_shared<const TurnSink>([this](const TurnEvent& event) {
      if (const auto* status = std::get_if<TurnEvent::Status>(&event.value)) notices_.push_back(status->text);
    });
  }
  void TearDown() override { i18n::set_current_locale(saved_locale_); }

  std::vector<tasks::TaskItem> children() const {
    const auto board = tasks::snapshot_task_board(session_.task_board);
    return board.empty() ? std::vector<tasks::TaskItem>{} : board[0].children;
  }

  i18n::LanguageTag saved_locale_;
  Session session_;
  std::vector<std::string> notices_;
};

TEST_F(ToolCallBoard, TracksExactlyTheListedTools) {
  for (const char* name : {"git_log", "read_file", "run_shell_command", "delegate_to_agent", "notebook_remove_cell",
                           "search_conversations", "bg_shell", "web_search"})
    EXPECT_TRUE(is_board_tracked_tool(name)) << name;
  for (const char* name : {"update_workflow", "Read_file", "read_file ", "", "checkpoint"})
    EXPECT_FALSE(is_board_tracked_tool(name)) << name;
}

TEST_F(ToolCallBoard, BriefLinesTakeOneArgumentWithItsDefault) {
  const std::string hundred(100, 'x');
  std::string multibyte;
  for (int i = 0; i < 50; ++i) multibyte += "写";
  std::string forty_chars;
  for (int i = 0; i < 40; ++i) forty_chars += "写";
  const struct {
    const char* name;
    json args;
    std::string line;
  } cases[] = {
      {"read_file", json::object(), "📖 读取 ?"},
      {"read_files_batch", {{"path", "a.rs"}}, "📖 读取 a.rs"},
      {"list_directory", json::object(), "📂 列出 ."},
      {"search_in_files", {{"query", 3}}, "🔍 搜索文件：…"},
      {"fetch_url", {{"url", "https://example.com"}}, "🌐 联网：https://example.com"},
      {"web_search", {{"query", "q"}, {"url", "u"}}, "🌐 联网：q"},
      {"run_shell_command", {{"command", hundred}}, "💻 执行：" + std::string(40, 'x')},
      {"terminal_command", {{"command", multibyte}}, "💻 执行：" + forty_chars},
      {"bg_shell", json::object(), "💻 执行："},
      {"delegate_to_agent", {{"agent_id", "coder"}}, "🤝 委派给 coder"},
      {"run_project_tests", json::object(), "🧪 运行测试"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe_tool_call_brief(c.name, c.args), c.line);
  }
  EXPECT_TRUE(describe_tool_call_brief("some_tool", json::object()).starts_with("🔧 some_tool: "));
}

TEST_F(ToolCallBoard, CallsBecomeChildrenOfTheTurnAndNotifyOnTheirOutcome) {
  add_tool_call_board_entry(session_, "c1", "update_workflow", json::object(), std::nullopt);
  EXPECT_TRUE(tasks::snapshot_task_board(session_.task_board).empty()) << "untracked";

  add_tool_call_board_entry(session_, "c1", "read_file", {{"path", "a.rs"}}, std::nullopt);
  add_tool_call_board_entry(session_, "c2", "write_file", {{"path", "b.rs"}}, std::string_view("coder"));
  const auto board = tasks::snapshot_task_board(session_.task_board);
  ASSERT_EQ(board.size(), 1u);
  EXPECT_EQ(board[0].id, "chat_turn");
  EXPECT_EQ(board[0].title, "对话回合");
  EXPECT_EQ(board[0].conversation_id, std::optional<std::string>("conv"));
  ASSERT_EQ(children().size(), 2u);
  EXPECT_EQ(children()[0].id, "tool_c1");
  EXPECT_EQ(children()[0].title, "📖 读取 a.rs");
  EXPECT_EQ(children()[1].assigned_to, std::optional<std::string>("coder"));

  const std::string long_result(80, 'r');
  record_tool_call_outcome(session_, "c1", "read_file", true, long_result);
  EXPECT_EQ(children()[0].status, tasks::TaskStatus(tasks::task_status::Completed{}));
  EXPECT_EQ(children()[0].detail, std::string(60, 'r'));
  record_tool_call_outcome(session_, "c2", "write_file", false, "");
  EXPECT_EQ(children()[1].status, tasks::TaskStatus(tasks::task_status::Failed{""}));
  add_tool_call_board_entry(session_, "c3", "git_diff", json::object(), std::nullopt);
  record_tool_call_outcome(session_, "c3", "git_diff", true, "ok");
  record_tool_call_outcome(session_, "gone", "git_log", true, "ok");

  const auto expected = [] {
    const auto& tag = i18n::zh_cn_tag();
    return std::vector<std::string>{
        i18n::translate_key_with_args(tag, "common-core-step-done-next",
                                      {{"label", "📖 读取 a.rs"}, {"next", "✏️ 写入 b.rs"}}),
        i18n::translate_key_with_args(tag, "common-core-step-failed", {{"label", "✏️ 写入 b.rs"}, {"detail", ""}}),
        i18n::translate_key_with_args(tag, "common-core-step-done", {{"label", "📝 查看变更"}}),
        i18n::translate_key_with_args(tag, "common-core-step-done", {{"label", "git_log"}}),
    };
  }();
  EXPECT_EQ(notices_, expected);
  EXPECT_EQ(notices_[0], "✅ 已完成：📖 读取 a.rs → 下一步：✏️ 写入 b.rs");
}

TEST_F(ToolCallBoard, ANoticeNamesTheNextOpenEntry) {
  add_tool_call_board_entry(session_, "a", "read_file", {{"path", "a"}}, std::nullopt);
  add_tool_call_board_entry(session_, "b", "read_file", {{"path", "b"}}, std::nullopt);
  record_tool_call_outcome(session_, "a", "read_file", true, "ok");
  record_tool_call_outcome(session_, "b", "read_file", true, "ok");
  EXPECT_EQ(notices_, (std::vector<std::string>{"✅ 已完成：📖 读取 a → 下一步：📖 读取 b", "✅ 已完成：📖 读取 b"}));
}

}  // namespace
}  // namespace zelt::session
