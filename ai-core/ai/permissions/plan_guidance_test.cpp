#include "ai/permissions/plan_guidance.hpp"

#include <gtest/gtest.h>

namespace zelt::permissions {
namespace {

tasks::PlanStep step(std::uint64_t id, std::optional<std::string> tool, tasks::StepStatus status = {}) {
  tasks::PlanStep s;
  s.step_id = id;
  s.description = "步骤" + std::to_string(id);
  s.expected_tool = std::move(tool);
  s.status = std::move(status);
  return s;
}

TEST(PlanGuidance, HintsWhenTheCurrentStepExpectsAnotherTool) {
  tasks::ExecutionPlan plan;
  plan.steps = {step(1, "read_file", tasks::step_status::Completed{}), step(2, " run_shell_command "),
                step(3, "write_file", tasks::step_status::InProgress{})};
  const struct {
    const char* name;
    std::optional<std::string> hint;
  } cases[] = {
      {"write_file", std::nullopt},
      {"update_workflow", std::nullopt},
      {"read_file",
       "（Plan 提示：当前步骤「步骤3」预期工具 `write_file`，实际调用了 `read_file`。若仍符合计划可忽略并 complete 该步骤。）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expected_tool_hint(plan, c.name), c.hint);
  }

  plan.steps[2].status = tasks::step_status::Completed{};
  EXPECT_EQ(expected_tool_hint(plan, "run_shell"), std::nullopt) << "a legacy name of the expected tool";
  EXPECT_EQ(expected_tool_hint(plan, "read_file"),
            std::optional<std::string>("（Plan 提示：当前步骤「步骤2」预期工具 `run_shell_command`，实际调用了 "
                                       "`read_file`。若仍符合计划可忽略并 complete 该步骤。）"))
      << "the first ready step when none runs";
  plan.steps[1].expected_tool = "  ";
  EXPECT_EQ(expected_tool_hint(plan, "read_file"), std::nullopt);
  plan.steps[1].status = tasks::step_status::Completed{};
  EXPECT_EQ(expected_tool_hint(plan, "read_file"), std::nullopt) << "no current step";
}

}  // namespace
}  // namespace zelt::permissions
