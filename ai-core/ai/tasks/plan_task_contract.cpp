#include "ai/tasks/plan_task_contract.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace zelt::tasks {

TaskContract build_plan_task_contract(std::string_view goal, const ExecutionPlan& plan,
                                      const std::optional<std::string_view>& project_root, std::int64_t now_secs) {
  TaskContract contract;
  contract.id = fmt::format("tc-{}", now_secs);
  contract.scope = "session";
  contract.goal = std::string(goal);
  for (const auto& step : plan.steps)
    contract.acceptance.push_back({fmt::format("S{}", step.step_id), step.description, "", std::nullopt});
  if (project_root) contract.constraints.allowed_paths.push_back(".");
  contract.version = std::max<std::uint32_t>(plan.version, 1);
  contract.updated_at = now_secs;
  contract.source = "plan";
  return contract;
}

}  // namespace zelt::tasks
