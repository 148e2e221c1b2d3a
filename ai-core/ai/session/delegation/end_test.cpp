#include "ai/session/delegation/end.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/session/delegation/end_testing.hpp"
#include "ai/session/session_services.hpp"
#include "ai/tasks/background_agents.hpp"
#include "ai/tasks/execution_plan.hpp"
#include "ai/tasks/task_board_ops.hpp"

namespace zelt::delegation {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Work items that count their failed attempts (at most 3 each).
class CountingWorkspace : public WorkspaceOperations {
 public:
  std::vector<std::string> recorded;
  std::expected<WorkItemAttempts, std::string> record_work_item_failure(std::string_view root, std::string_view team,
                                                                        std::string_view item,
                                                                        std::string_view error) override {
    recorded.push_back(fmt::format("{} {} {}", root, team, item));
    return WorkItemAttempts{static_cast<std::uint32_t>(recorded.size()), 3, std::string(error)};
  }
};

class EndTest : public testing::DelegationEndTest {
 protected:
  void SetUp() override {
    DelegationEndTest::SetUp();
    session.conversation_id = "conv-1";
    session.mutable_history() = {chat::text_message("user", "go"), assistant_call("call-1", "delegate_to_agent", "{}"),
                                 tool_message("call-1", "__DELEGATION__:coder")};
    entry = delegation("coder:call-1", "coder", "修复登录");
    entry.parent_tool_call_id = "call-1";
    entry.tool_rounds = 4;
    entry.total_tool_calls = 9;
    add_delegation_board_task(session, entry.map_key, entry.agent_name, entry.task);
    tasks::registry_add(*session.delegation_registry, entry.map_key, entry.agent_id, entry.agent_name, entry.task);
  }
  void finish(DelegationEnd end, std::string_view detail, std::string_view title = "委派完成") {
    finish_delegation_attempt(session, entry, end, detail, title, clock());
  }
  const tasks::TaskItem& board_entry() const {
    static tasks::TaskItem copy;
    for (const auto& top : tasks::snapshot_task_board(session.task_board))
      for (const auto& child : top.children)
        if (child.id == "deleg-" + entry.map_key) return copy = child;
    ADD_FAILURE() << "no board entry";
    return copy;
  }
  std::vector<tasks::BackgroundAgentStatus> registry() const {
    return tasks::read_background_agents(*session.delegation_registry);
  }

  ActiveDelegation entry;
  std::shared_ptr<CountingWorkspace> workspace = std::make_shared<CountingWorkspace>();
  testing::ScopedWorkspace installed{workspace};
};

TEST_F(EndTest, OnlyFailuresLimitsAndContextPausesCountAsWorkItemAttempts) {
  session.config.project_root = "/proj";
  entry.work_item_id = "w-7";
  entry.org_id = "qa";
  const struct {
    DelegationEnd end;
    bool counted;
  } cases[] = {
      {DelegationEnd::StoppedByLimit, true}, {DelegationEnd::PausedByUser, false}, {DelegationEnd::Failed, true},
      {DelegationEnd::PausedByContext, true}, {DelegationEnd::Aborted, false},    {DelegationEnd::CancelledAll, false},
      {DelegationEnd::Completed, false},
  };
  std::size_t expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.end));
    finish(c.end, "预算用尽");
    if (c.counted) ++expected;
    EXPECT_EQ(workspace->recorded.size(), expected);
  }
  EXPECT_THAT(workspace->recorded, ::testing::Each(std::string("/proj qa w-7")));
  EXPECT_EQ(log_count("work_item=w-7 attempts=1/3 last_error=预算用尽"), 1u);
  EXPECT_EQ(log_count("work_item=w-7 attempts="), 3u);

  // Without a team of its own the session's team counts; without any team nothing is recorded.
  entry.org_id.reset();
  session.team_id = "dev";
  finish(DelegationEnd::Failed, "x");
  EXPECT_EQ(workspace->recorded.back(), "/proj dev w-7");
  session.team_id.reset();
  finish(DelegationEnd::Failed, "x");
  EXPECT_EQ(workspace->recorded.size(), 4u);
}

TEST_F(EndTest, AFailedRecordingIsLoggedAndTheEndGoesOn) {
  session.config.project_root = "/proj";
  entry.work_item_id = "w-9";
  entry.org_id = "qa";
  testing::ScopedWorkspace built_in{nullptr};
  finish(DelegationEnd::Failed, "坏了", "委派失败");
  // The built-in records on the organisation's files, and /proj holds no organisation qa.
  EXPECT_EQ(log_count("work_item=w-9 自动记录失败: 读取 /proj/.zelt-agent/org/qa/org.json 失败: "), 1u);
  EXPECT_EQ(session.delegations.size(), 1u);
}

TEST_F(EndTest, ACompletedAttemptIsRecordedEverywhere) {
  entry.last_model = "m-1";
  entry.org_role = "developer";
  entry.org_id = "qa";
  session.team_id = "qa";
  const std::string detail = std::string(300, 'd');
  finish(DelegationEnd::Completed, detail);

  const std::string excerpt(80, 'd');
  EXPECT_EQ(board_entry().status, tasks::TaskStatus{tasks::task_status::Completed{}});
  EXPECT_EQ(board_entry().detail, excerpt);
  const auto agents = registry();
  ASSERT_EQ(agents.size(), 1u);
  EXPECT_EQ(agents[0].phase, "done:✅ 完成: " + excerpt);
  EXPECT_FALSE(tasks::registry_control(*session.delegation_registry, entry.map_key));

  ASSERT_EQ(session.delegations.size(), 1u);
  EXPECT_EQ(session.delegations[0],
            (DelegationRecord{"coder", "coder-name", "developer", "修复登录", detail, true, 4, 9, "completed",
                              std::nullopt}))
      << "the parent's own team is not written";
  EXPECT_EQ(record::to_text_compact(session.delegations[0]).find("team_id"), std::string::npos);

  ASSERT_EQ(session.completed_delegations.size(), 1u);
  EXPECT_EQ(session.completed_delegations[0].normalized_task, "修复登录");

  const auto& reply = session.history()[2];
  EXPECT_THAT(text_of(reply), StartsWith("✅ [coder-name] · 模型 m-1 委派完成：修复登录\n"));
  EXPECT_THAT(text_of(reply), HasSubstr("（本任务已完成。"));
  EXPECT_TRUE(session.pending_delegation_deliveries.empty());

  ASSERT_EQ(session.ui_messages().size(), 1u);
  const auto& ui = session.ui_messages()[0];
  EXPECT_EQ(ui.role, chat::UiRole::System);
  EXPECT_EQ(ui.text, "[委派完成] · 模型 m-1\n" + detail);
  EXPECT_EQ(ui.agent_id, "coder");
  EXPECT_FALSE(ui.tokens || ui.cost_usd);
  EXPECT_TRUE(session.delegation_results_ready) << "no delegation is active any more";
  EXPECT_FALSE(session.delegation_any_failed);
}

TEST_F(EndTest, TheLastActiveDelegationFailingSetsBothFlagsAndAnotherTeamIsWritten) {
  entry.org_id = "qa";
  session.team_id = "dev";
  session.active_delegations.emplace("tester:c2", delegation("tester:c2", "tester", "t"));
  finish(DelegationEnd::Failed, "编译失败", "委派失败");
  EXPECT_TRUE(session.delegation_any_failed);
  EXPECT_FALSE(session.delegation_results_ready) << "another delegation is still active";
  EXPECT_EQ(session.delegations.back().team_id, "qa");
  EXPECT_EQ(session.delegations.back().stop_reason, "failed");
  EXPECT_EQ(board_entry().status, tasks::TaskStatus{tasks::task_status::Failed{"编译失败"}});
  EXPECT_EQ(registry().at(0).phase, "fail:❌ 失败: 编译失败");
  EXPECT_TRUE(session.completed_delegations.empty());

  session.active_delegations.clear();
  session.delegation_any_failed = false;
  finish(DelegationEnd::Failed, "又失败", "委派失败");
  EXPECT_TRUE(session.delegation_results_ready);
  EXPECT_TRUE(session.delegation_any_failed);
}

TEST_F(EndTest, SeventeenCompletionsKeepTheLastSixteen) {
  for (int i = 1; i <= 17; ++i) {
    entry.task = fmt::format("Task  Number\t{}", i);
    finish(DelegationEnd::Completed, "ok");
  }
  ASSERT_EQ(session.completed_delegations.size(), 16u);
  EXPECT_EQ(session.completed_delegations.front().normalized_task, "task number 2");
  EXPECT_EQ(session.completed_delegations.back().task, "Task  Number\t17");
}

TEST_F(EndTest, ThePlanStepOfTheWorkItemTakesTheOutcome) {
  const std::string detail(300, 'p');
  const std::string d200(200, 'p');
  const struct {
    DelegationEnd end;
    tasks::StepStatus status;
    std::string note;
  } cases[] = {
      {DelegationEnd::Completed, tasks::StepStatus{tasks::step_status::Completed{}}, "✅ 委派完成：" + d200},
      {DelegationEnd::Failed, tasks::StepStatus{tasks::step_status::Failed{"❌ 委派失败：" + d200}}, "❌ 委派失败：" + d200},
      {DelegationEnd::Aborted, tasks::StepStatus{}, "⏹ 委派中止：" + d200},
      {DelegationEnd::CancelledAll, tasks::StepStatus{}, "⏹ 委派中止：" + d200},
      {DelegationEnd::PausedByUser, tasks::StepStatus{}, "⏸ 委派暂停：" + d200 + "（可 resume 继续）"},
      {DelegationEnd::StoppedByLimit, tasks::StepStatus{}, "⏸ 委派暂停：" + d200 + "（可 resume 继续）"},
  };
  entry.work_item_id = " w-1 ";
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.end));
    tasks::PlanStep other;
    other.step_id = 1;
    other.description = "其他";
    tasks::PlanStep bound;
    bound.step_id = 2;
    bound.description = "登录";
    bound.work_item_id = "w-1";
    session.execution_plan = tasks::new_execution_plan({other, bound}, 1);
    finish(c.end, detail);
    const auto& step = session.execution_plan->steps[1];
    EXPECT_EQ(step.status, c.status);
    EXPECT_EQ(step.note, c.note);
    EXPECT_EQ(session.execution_plan->steps[0], other);
  }
  EXPECT_EQ(log_count("plan step 2 ← delegation work_item=w-1 end=Completed"), 1u);
  EXPECT_EQ(log_count("plan step 2 ← delegation work_item=w-1 end="), 6u);

  session.execution_plan.reset();
  finish(DelegationEnd::Completed, detail);
  EXPECT_EQ(log_count("← delegation work_item="), 6u) << "no plan, no plan-step line";
}

// Worktree operations that merge back with a fixed message.
class MergingWorkspace : public CountingWorkspace {
 public:
  std::vector<std::string> merged;
  std::optional<WorktreeMerge> merge_back_worktree(std::string_view root, std::string_view worktree,
                                                   bool success) override {
    merged.push_back(fmt::format("{} {} {}", root, worktree, success));
    return WorktreeMerge{"已合并 2 个文件", {}};
  }
};

TEST_F(EndTest, TheParentsToolCallGetsTheBodyWithTheFilesAndTheSettledWorktree) {
  auto merging = std::make_shared<MergingWorkspace>();
  testing::ScopedWorkspace installed_merging{merging};
  session.config.project_root = "/proj";
  session.config.prompt_language = config::PromptLanguage::En;
  entry.worktree = true;
  entry.org_id = "qa";
  entry.mutable_messages() = {assistant_call("w1", "write_file", R"({"path":"src/login.cpp"})"),
                              assistant_call("w2", "write_file", R"({"path":"src/session.cpp"})")};
  finish(DelegationEnd::Failed, "Status: tests fail\nNext: fix the session", "delegation failed");
  EXPECT_EQ(text_of(session.history()[2]),
            "❌ [coder-name] delegation failed：修复登录\nStatus: tests fail\nNext: fix the session"
            "\nFiles written (2): src/login.cpp, src/session.cpp\n\n已合并 2 个文件");
  EXPECT_EQ(merging->merged, std::vector<std::string>{"/proj qa__coder false"}) << "a failed attempt keeps its worktree";
}

TEST_F(EndTest, TheBoardEntryFollowsTheDelegationWhileItRuns) {
  EXPECT_EQ(board_entry().title, "📤 委派: 修复登录");
  EXPECT_EQ(board_entry().assigned_to, "coder-name");
  const struct {
    DelegationBoardUpdate update;
    std::optional<std::string> text;
    std::string detail;
  } cases[] = {
      {board_update::Thinking{}, std::nullopt, "🧠 思考中"},
      {board_update::Thinking{"读代码"}, std::nullopt, "读代码"},
      {board_update::Thinking{}, "想一想", "想一想"},
      {board_update::Tool{"read_file", "src/a.cpp"}, std::nullopt, "🔧 read_file: src/a.cpp"},
      {board_update::Tool{"grep", std::nullopt}, std::nullopt, "🔧 grep"},
      {board_update::AwaitingApproval{2}, std::nullopt, "⏳ 等待授权 (2 项)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail);
    update_delegation_board_task(session, entry.map_key, c.update, c.text);
    EXPECT_EQ(board_entry().status, tasks::TaskStatus{tasks::task_status::InProgress{}});
    EXPECT_EQ(board_entry().detail, c.detail);
  }
  update_delegation_board_task(session, "nobody:x", board_update::Done{"x"});
  EXPECT_EQ(board_entry().detail, "⏳ 等待授权 (2 项)") << "another key changes nothing";

  const std::string long_task(61, 't');
  add_delegation_board_task(session, "tester:c9", "tester-name", long_task);
  bool found = false;
  for (const auto& top : tasks::snapshot_task_board(session.task_board))
    for (const auto& child : top.children)
      if (child.id == "deleg-tester:c9") {
        found = true;
        EXPECT_EQ(child.title, "📤 委派: " + std::string(60, 't') + "…");
        EXPECT_EQ(top.id, "chat_turn");
      }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace zelt::delegation
