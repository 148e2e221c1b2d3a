// The step summary of a batch from real sessions: the plan, the tool, the turn's facts and the
// pending inputs (the in-memory steering queue, and the durable inbox on real journals).
#include "ai/session/progress_summary.hpp"

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/inbox/test_support.hpp"
#include "ai/session/inbox_shadow.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/tasks/execution_plan.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::session {
namespace {

// A plan of `n` steps "步骤一", "步骤二", … with nothing done yet.
tasks::ExecutionPlan summary_plan(std::size_t n) {
  const char* names[] = {"步骤一", "步骤二", "步骤三"};
  std::vector<tasks::PlanStep> steps;
  for (std::size_t i = 0; i < n; ++i) {
    tasks::PlanStep step;
    step.step_id = i + 1;
    step.description = names[i];
    steps.push_back(std::move(step));
  }
  return tasks::new_execution_plan(std::move(steps), 0);
}

void summary_goal(Session& session, std::string goal) {
  tasks::TaskContract contract;
  contract.goal = std::move(goal);
  session.task_contract = std::move(contract);
}

TEST(ProgressSummary, PlanOrToolAndFactsGiveDoneDoingAndNext) {
  const struct {
    const char* name;
    std::function<void(Session&)> setup;
    std::optional<std::string> summary;
    std::optional<std::string> tool;
    ProgressSummary expected;
  } cases[] = {
      {"plan: step 1 completed, step 2 in progress",
       [](Session& s) {
         s.execution_plan = summary_plan(3);
         tasks::complete_plan_step(*s.execution_plan, 1, std::nullopt);
         tasks::mark_step_in_progress(*s.execution_plan, 2);
       },
       std::nullopt,
       "read_file",
       {"1/3 步：步骤一", "S2 步骤二", "- [x] S1 步骤一\n- [ ] S2 步骤二\n- [ ] S3 步骤三"}},
      {"plan: no step in progress, the first ready one is current",
       [](Session& s) {
         s.execution_plan = summary_plan(2);
         tasks::complete_plan_step(*s.execution_plan, 1, std::nullopt);
       },
       std::nullopt,
       std::nullopt,
       {"1/2 步：步骤一", "S2 步骤二", "- [x] S1 步骤一\n- [ ] S2 步骤二"}},
      {"plan: every step skipped stays in plan mode",
       [](Session& s) {
         s.execution_plan = summary_plan(2);
         tasks::skip_plan_step(*s.execution_plan, 1);
         tasks::skip_plan_step(*s.execution_plan, 2);
       },
       std::nullopt,
       "run_shell_command",
       {"计划 0/2 开始执行", "整理执行结果", "- [x] S1 步骤一\n- [x] S2 步骤二"}},
      {"plan without steps",
       [](Session& s) { s.execution_plan = summary_plan(0); },
       std::nullopt,
       std::nullopt,
       {"计划 0/1 开始执行", "整理执行结果", "完成当前计划后汇总"}},
      {"plan completed: free mode, its steps are next",
       [](Session& s) {
         s.execution_plan = summary_plan(1);
         tasks::complete_plan_step(*s.execution_plan, 1, std::nullopt);
       },
       "跑了测试",
       std::nullopt,
       {"跑了测试", "正在整理「跑了测试」的结果", "- [x] S1 步骤一"}},
      {"failed command with its span",
       [](Session& s) { s.turn_tracking.last_exit_code = 2; },
       "运行 `make test`；读取",
       "run_shell_command",
       {"命令「make test」执行失败（exit 2）", "正在排查命令失败原因（exit 2）", "排查命令失败原因\n修复后重试"}},
      {"command that passed, no span",
       [](Session& s) { s.turn_tracking.last_exit_code = 0; },
       "跑了一下",
       "bg_shell",
       {"命令执行成功", "正在检查命令的输出", "根据输出继续下一步"}},
      {"command of unknown exit",
       [](Session&) {},
       std::nullopt,
       "terminal_command",
       {"命令已执行", "正在检查命令的输出", "根据输出继续下一步"}},
      {"edit with a span, tests not run",
       [](Session&) {},
       "编辑 `src/a.rs`",
       "edit_file",
       {"已修改 src/a.rs", "正在核对刚改完的代码", "运行测试或检查，确认改动没问题\n根据结果修复或整理结果"}},
      {"edit without a span, tests passed",
       [](Session& s) {
         s.turn_tracking.evidence.written_files = {"a.rs", "b.rs"};
         s.turn_tracking.evidence.tests_ran = s.turn_tracking.evidence.tests_passed = true;
       },
       std::nullopt,
       "write_file",
       {"已修改 2 个文件", "正在整理改动和验证结果", "整理改动和验证结果\n回复你"}},
      {"edit, tests failed",
       [](Session& s) { s.turn_tracking.evidence.tests_ran = true; },
       std::nullopt,
       "apply_patch",
       {"文件修改已完成", "正在检查修改与测试结果", "定位失败项\n修复后重新跑测试"}},
      {"edit, tests failed but the artifact is fresh",
       [](Session& s) { s.turn_tracking.evidence.tests_ran = s.turn_tracking.evidence.artifacts_fresh = true; },
       std::nullopt,
       "multi_edit",
       {"文件修改已完成", "正在核对刚改完的代码", "运行测试或检查，确认改动没问题\n根据结果修复或整理结果"}},
      {"diagnostics found",
       [](Session& s) { s.turn_tracking.evidence.diagnostics_error_count = 3; },
       std::nullopt,
       "get_diagnostics",
       {"诊断检查发现 3 个问题", "正在处理 3 个诊断问题", "修复诊断问题\n重新检查诊断"}},
      {"no diagnostics",
       [](Session&) {},
       std::nullopt,
       "get_diagnostics",
       {"类型/诊断检查无问题", "正在确认诊断结果", "继续完成目标中剩下的工作"}},
      {"tests passed",
       [](Session& s) { s.turn_tracking.evidence.tests_passed = true; },
       std::nullopt,
       "run_project_tests",
       {"测试已全部通过", "正在整理测试结果", "整理改动和验证结果\n回复你"}},
      {"tests failed",
       [](Session&) {},
       std::nullopt,
       "run_project_tests",
       {"测试未通过，需要修复", "正在分析测试失败原因", "定位失败的测试用例\n修复失败项\n重新跑测试确认"}},
      {"read with a span",
       [](Session&) {},
       "读取 `README.md`",
       "read_file",
       {"读取 `README.md`", "正在分析「README.md」的内容", "分析读到的内容\n继续实现或修改"}},
      {"another tool, the last changed file",
       [](Session& s) {
         s.turn_tracking.evidence.written_files = {"a.rs", "docs/b.md"};
       },
       std::nullopt,
       "web_fetch",
       {"已修改 docs/b.md", "正在整理本批结果", "继续推进当前目标"}},
      {"nothing, tests ran and failed",
       [](Session& s) { s.turn_tracking.evidence.tests_ran = true; },
       std::nullopt,
       std::nullopt,
       {"验证未通过", "正在整理本批结果", "继续推进当前目标"}},
      {"nothing at all",
       [](Session&) {},
       std::nullopt,
       std::nullopt,
       {"上一批操作已完成", "正在整理本批结果", "继续推进当前目标"}},
      {"a goal of three characters adds nothing",
       [](Session& s) { summary_goal(s, " 修登录 "); },
       std::nullopt,
       std::nullopt,
       {"上一批操作已完成", "正在整理本批结果", "继续推进当前目标"}},
      {"a goal of four characters is the prefix",
       [](Session& s) { summary_goal(s, "修登录页"); },
       std::nullopt,
       std::nullopt,
       {"围绕「修登录页」完成：上一批操作已完成", "正在整理本批结果", "继续推进当前目标"}},
      {"a single-line next becomes a checklist line when inputs follow",
       [](Session& s) {
         s.steering_queue = {"改用 yarn", "改用 yarn", "先别提交"};
       },
       std::nullopt,
       std::nullopt,
       {"上一批操作已完成", "正在整理本批结果",
        "- [ ] 继续推进当前目标\n- [ ] 待插入指令：改用 yarn\n- [ ] 待插入指令：先别提交"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    c.setup(session);
    EXPECT_EQ(progress_summary_from_tool(session, c.summary, c.tool), c.expected);
  }
}

// Pending inbox entries of the conversation come before the queued steering, each line once; a
// claimed entry is no pending input; a session without a conversation reads its agent's inbox.
TEST(ProgressSummary, PendingInputsOfTheInboxAreListedByKind) {
  zelt::testing::ScopedTempDir data;
  zelt::testing::ScopedEnv data_env("ZELT_DATA_DIR", data.path().string());
  inbox::testing::TestClock clock;
  inbox::testing::OwnedInbox owned(clock.clock());
  const auto put = [&](std::string_view key, inbox::InboxKind kind, std::string_view text) {
    clock.advance(1);
    const auto phase = kind == inbox::InboxKind::Followup ? inbox::InboxPhase::NextTurn : inbox::InboxPhase::NextStep;
    ASSERT_TRUE(shadow_enqueue(key, "telegram:42", kind, phase, InboxPriority::Normal, text));
  };
  put("c1", inbox::InboxKind::Steer, "claimed already");
  ASSERT_EQ(shadow_claim_source("c1", inbox::InboxPhase::NextStep, "telegram:42", "driver", 1).size(), 1u);
  put("c1", inbox::InboxKind::Followup, "再写个周报");
  put("c1", inbox::InboxKind::Steer, "改用 yarn");
  put("c1", inbox::InboxKind::Inject, std::string(70, 'x'));

  Session session;
  session.conversation_id = "c1";
  session.steering_queue = {"改用 yarn"};
  EXPECT_EQ(append_pending_inputs(session, "第一行\n第二行"),
            "第一行\n第二行\n- [ ] 排队任务：再写个周报\n- [ ] 待插入指令：改用 yarn\n- [ ] 待补充上下文：" +
                std::string(60, 'x'));
  EXPECT_EQ(append_pending_inputs(session, ""),
            "- [ ] 排队任务：再写个周报\n- [ ] 待插入指令：改用 yarn\n- [ ] 待补充上下文：" + std::string(60, 'x'));

  put("agent-7", inbox::InboxKind::Followup, "给代理的");
  Session agent_only;
  agent_only.agent_id = "agent-7";
  EXPECT_EQ(append_pending_inputs(agent_only, "- [ ] 已经是清单"), "- [ ] 已经是清单\n- [ ] 排队任务：给代理的");
}

// Only a turn of a remote chat gets a summary: a local session sends nothing.
TEST(ProgressSummary, ALocalTurnSendsNothing) {
  const auto runtime = new_runtime_state();
  std::vector<std::string> sent;
  runtime->summary_sender.value = [&](std::string_view source, std::string_view done, std::string_view,
                                      std::string_view) { sent.push_back(fmt::format("{}|{}", source, done)); };
  Session session;
  session.remote_runtime = runtime;
  update_progress_from_tool(session, std::nullopt, std::nullopt);
  EXPECT_TRUE(sent.empty());
  session.remote_source_present = true;
  session.remote_source = "telegram:42";
  // The batch executor and the decided call reach it as the services' board update.
  SessionServices().update_task_board_from_tool(session, "看了 `a.md`", "read_file");
  EXPECT_EQ(sent, (std::vector<std::string>{"telegram:42|看了 `a.md`"}));
}

}  // namespace
}  // namespace zelt::session
