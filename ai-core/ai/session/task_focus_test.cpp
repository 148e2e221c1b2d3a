// The task focus block from plans, contracts and decision logs, and the re-anchor message.
#include "ai/session/task_focus.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text_ellipsis.hpp"

namespace zelt::session {
namespace {

tasks::PlanStep focus_step(std::uint64_t id, tasks::StepStatus status) {
  tasks::PlanStep step;
  step.step_id = id;
  step.description = "step " + std::to_string(id);
  step.status = std::move(status);
  return step;
}

tasks::ExecutionPlan focus_plan(std::vector<tasks::PlanStep> steps) {
  tasks::ExecutionPlan plan;
  plan.steps = std::move(steps);
  return plan;
}

TEST(TaskFocusBlock, PlanStepsContractAndDecisions) {
  using namespace tasks::step_status;
  const tasks::StepStatus pending{Pending{}}, running{InProgress{}}, done{Completed{}};
  tasks::TaskContract only_non_goals;
  only_non_goals.constraints.non_goals = {"no UI", "no docs"};
  tasks::TaskContract both;
  both.constraints.allowed_paths = {"src/", "tests/"};
  both.constraints.non_goals = {"no UI"};
  const struct {
    const char* name;
    std::optional<tasks::ExecutionPlan> plan;
    std::optional<tasks::TaskContract> contract;
    const char* block;
  } cases[] = {
      {"nothing", std::nullopt, std::nullopt, ""},
      {"all completed", focus_plan({focus_step(1, done), focus_step(2, done)}), tasks::TaskContract{}, ""},
      {"running then pending", focus_plan({focus_step(1, running), focus_step(2, done), focus_step(3, pending)}),
       std::nullopt, "## 任务焦点（增量）\n当前步骤：S1 step 1\n下一步：S3 step 3"},
      {"two pending", focus_plan({focus_step(1, pending), focus_step(2, pending)}), std::nullopt,
       "## 任务焦点（增量）\n当前步骤：S1 step 1\n下一步：S2 step 2"},
      {"only non-goals", std::nullopt, only_non_goals, "## 任务焦点（增量）\n约束：非目标 no UI, no docs"},
      {"both parts", std::nullopt, both, "## 任务焦点（增量）\n约束：允许路径 src/, tests/；非目标 no UI"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render_task_focus_block({}, c.contract, c.plan, 1200), c.block);
  }
}

TEST(TaskFocusBlock, TheLastFiveDecisionsAndTheBudgetFloor) {
  std::vector<conversation::DecisionEntry> log;
  for (int i = 1; i <= 7; ++i)
    log.push_back({.id = std::uint64_t(i), .at = i * 10, .source = i == 7 ? conversation::DecisionSource::Reviewer
                                                                         : conversation::DecisionSource::User,
                   .text = "d" + std::to_string(i)});
  EXPECT_EQ(render_task_focus_block(log, std::nullopt, std::nullopt, 1200),
            "## 任务焦点（增量）\n已定决策：\n- D30 [user] d3\n- D40 [user] d4\n- D50 [user] d5\n- D60 [user] d6\n"
            "- D70 [reviewer] d7");
  EXPECT_EQ(render_task_focus_block(std::span(log).first(3), std::nullopt, std::nullopt, 1200),
            "## 任务焦点（增量）\n已定决策：\n- D10 [user] d1\n- D20 [user] d2\n- D30 [user] d3");
  // A budget of 10 counts as 80 characters.
  const std::string cut = render_task_focus_block(log, std::nullopt, std::nullopt, 10);
  const std::string full = render_task_focus_block(log, std::nullopt, std::nullopt, 1200);
  EXPECT_EQ(cut, base::truncate_with_ellipsis(full, 80));
  EXPECT_NE(cut, full);
  EXPECT_EQ(cut.substr(cut.size() - 3), "…");
}

TEST(TaskFocusBlock, TheReanchorMessageInBothLanguages) {
  EXPECT_EQ(task_reanchor_message("## 任务焦点（增量）\nX", false).rfind("（系统提示：上下文再锚定）\n## 任务焦点（增量）\nX\n\n先检查", 0), 0u);
  EXPECT_EQ(task_reanchor_message("B", true).rfind("(System: context re-anchor)\nB\n\nFirst check whether", 0), 0u);
}

}  // namespace
}  // namespace zelt::session
