#include "ai/session/reply_utils.hpp"

#include <gtest/gtest.h>

#include "ai/session/session.hpp"
#include "ai/session/session_testing.hpp"
#include "ai/session/turn_tracking.hpp"
#include "ai/tasks/task_board.hpp"
#include "base/file_bytes.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "base/utf8.hpp"

namespace zelt::session {
namespace {

TEST(ReplyUtils, GitCommandsThatTakeRecordFilesAreWarnedAbout) {
  const struct {
    const char* command;
    bool warned;
  } cases[] = {
      {"git add -A", true},           {"git commit -am \"fix\"", true}, {"git add .", true},
      {"git add AGENTS.md", true},    {"git add agents.md", false},     {"git status", false},
      {"git add src/main.rs", false}, {"git push --all", true},         {"cd x && git add .zelt-agent/x", true},
      {"echo AGENTS.md", false},      {"GIT ADD *", true},              {"git stage -a", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(git_record_files_warning(c.command).has_value(), c.warned);
  }
  EXPECT_EQ(*git_record_files_warning("git add -A"),
            "⚠ 这条命令会把 **AI 记录文件**（AGENTS.md / CLAUDE.md / AGENT.md / .zelt-agent）带进 git —— 按默认约定**不上传**"
            "它们。用户确认即视为同意；若不同意，请把它们加进 .gitignore 或从暂存区移除后再交。");
}

TEST(ReplyUtils, TidyKeepsIndentationAndFoldsBlankRuns) {
  const struct {
    const char* text;
    const char* tidy;
  } cases[] = {
      {"first   \n\n\n\n  second", "first\n\n  second"},
      {"  \n a \r\n \t \n\nb\t \n ", "a\n\nb"},
      {"   ", ""},
      {"one", "one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tidy_reply_text(c.text), c.tidy);
  }
}

TEST(ReplyUtils, ToolNamesInOnePhrase) {
  const auto calls = [](std::vector<std::string> names) {
    std::vector<chat::ToolCall> out;
    for (auto& name : names) {
      chat::ToolCall call;
      call.function.name = std::move(name);
      out.push_back(std::move(call));
    }
    return out;
  };
  EXPECT_EQ(tool_names_phrase(calls({})), "工具");
  EXPECT_EQ(tool_names_phrase(calls({"", ""})), "工具");
  EXPECT_EQ(tool_names_phrase(calls({"read_file", "", "search"})), "read_file · search");
  EXPECT_EQ(tool_names_phrase(calls({"alpha", "beta", "gamma", "delta", "epsilon"})), "alpha · beta 等 5 项");
}

TEST(ReplyUtils, PreviewsAreCutTo200Characters) {
  const std::string long_text(300, 'x');
  EXPECT_EQ(redacted_preview(long_text), std::string(200, 'x'));
  std::string wide;
  for (int i = 0; i < 250; ++i) wide += "字";
  EXPECT_EQ(base::count_code_points(redacted_preview(wide)), 200u);
  EXPECT_EQ(redacted_preview(R"({"a":1})"), R"({"a":1})");
}

tasks::PlanEvidence evidence(std::string kind, std::string summary, std::optional<std::string> command = std::nullopt,
                             std::optional<std::int32_t> exit_code = std::nullopt,
                             std::optional<std::string> artifact = std::nullopt,
                             std::optional<std::string> checkpoint = std::nullopt) {
  return {std::move(kind), std::move(summary), std::move(command), exit_code, std::move(artifact), std::move(checkpoint)};
}

TEST(ReplyUtils, EvidenceTheModelWrote) {
  const struct {
    const char* json;
    std::optional<tasks::PlanEvidence> evidence;
  } cases[] = {
      {R"("  ran the tests ")", evidence("manual", "ran the tests")},
      {R"("  ")", std::nullopt},
      {R"({"exit_code": 2})", std::nullopt},
      {R"({"cmd": "cargo test", "exit": "-1"})",
       evidence("command", "", "cargo test", -1)},
      {R"({"note": "checked", "path": "dist/app", "exit": 1.5})",
       evidence("artifact", "checked", std::nullopt, std::nullopt, "dist/app")},
      {R"({"description": "d", "checkpoint": "cp1", "kind": " "})",
       evidence("checkpoint", "d", std::nullopt, std::nullopt, std::nullopt, "cp1")},
      {R"({"summary": "s", "kind": "review", "exit_code": 99999999999})",
       evidence("review", "s", std::nullopt, 2147483647)},
      {R"({"summary": "s", "exit_code": "+7"})", evidence("manual", "s", std::nullopt, 7)},
      {R"({"summary": "s", "exit_code": "4294967296"})", evidence("manual", "s")},
      {R"(42)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(parse_plan_evidence(nlohmann::json::parse(c.json)), c.evidence);
  }
}

TEST(ReplyUtils, EmptyReplyNoticesByFinishReason) {
  testing::LogWatch watch;
  EXPECT_EQ(empty_reply_notice(false, "stop"), "模型返回了空回复。请重试，或换一种说法。");
  EXPECT_EQ(watch.count("空回复，finish_reason=stop"), 1u);
  EXPECT_EQ(empty_reply_notice(true, "content_filter"),
            "The reply was withheld by the provider's content filter. Please rephrase the request.");
  EXPECT_EQ(empty_reply_notice(true, "length").substr(0, 28), "The reply hit the output lim");
  EXPECT_EQ(watch.count("finish_reason=length"), 0u);
}

TEST(ReplyUtils, UnfinishedTasksGoToTheProjectsWorkLog) {
  zelt::testing::ScopedTempDir project;
  Session session;
  session.config.project_root = project.path().string();
  const auto worklog = project.path() / ".zelt-agent" / "worklog.md";
  note_unfinished_tasks(session);
  EXPECT_FALSE(std::filesystem::exists(worklog)) << "no task open, nothing written";
  for (auto status : {tasks::TaskStatus{tasks::task_status::InProgress{}}, tasks::TaskStatus{tasks::task_status::Completed{}},
                      tasks::TaskStatus{tasks::task_status::InProgress{}}}) {
    tasks::TaskItem item;
    item.status = status;
    std::lock_guard lock(session.task_board->mu);
    session.task_board->tasks.push_back(item);
  }
  note_unfinished_tasks(session);
  const auto text = base::read_file_bytes(worklog);
  ASSERT_TRUE(text && *text);
  EXPECT_NE((*text)->find("收尾时仍有 2 个任务处于进行中、本轮未获结论 | 下一步: "
                                               "下轮先核实这些任务（读文件 / 跑测试 / 看输出）再决定标完成还是接着做 | "
                                               "出处: task_board"),
            std::string::npos);
}

TEST(ReplyUtils, OnlyTasksWithoutAConclusionInTheTurnCountAsUnfinished) {
  Session session;
  const auto in_progress = tasks::TaskStatus{tasks::task_status::InProgress{}};
  const auto add = [&](std::string id, std::string detail) {
    tasks::TaskItem item;
    item.id = std::move(id);
    item.detail = std::move(detail);
    item.status = in_progress;
    std::lock_guard lock(session.task_board->mu);
    session.task_board->tasks.push_back(item);
  };
  add("a", "");
  add("b", "读了配置");
  add("c", "旧结论");
  // The user's message starts the turn; then the turn writes b and c anew and adds d and e.
  reset_turn_tracking(session);
  {
    std::lock_guard lock(session.task_board->mu);
    session.task_board->tasks[2].detail = "测试通过";
  }
  add("d", "新任务，已查明原因");
  add("e", "");
  // Open without a conclusion: a (never written), b (unchanged), e (new, nothing written).
  const auto entry = unfinished_tasks_entry(session);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->conclusion, "收尾时仍有 3 个任务处于进行中、本轮未获结论");
  // The next message starts a new count: c and d are unchanged since it.
  reset_turn_tracking(session);
  EXPECT_EQ(unfinished_tasks_entry(session)->conclusion, "收尾时仍有 5 个任务处于进行中、本轮未获结论");
}

}  // namespace
}  // namespace zelt::session
