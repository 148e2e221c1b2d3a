#include "ai/tasks/execution_plan.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace zelt::tasks {

std::string format_plan_progress(const ExecutionPlan& plan) {
  const std::string failed = plan.failed > 0 ? fmt::format("，{} 失败", plan.failed) : std::string();
  return fmt::format("计划 {}/{} 已完成{}", plan.completed, plan.total, failed);
}

std::vector<std::string> check_plan_delegations(const std::vector<PlanStep>& steps,
                                                const std::vector<BoundDelegation>& delegations) {
  std::vector<std::string> warnings;
  for (const auto& delegation : delegations) {
    const bool bound = std::any_of(steps.begin(), steps.end(), [&](const PlanStep& step) {
      return step.work_item_id && *step.work_item_id == delegation.work_item_id;
    });
    if (bound) continue;
    warnings.push_back(fmt::format(
        "活跃/暂停委派 `{}` 仍绑定 work_item=`{}`，但当前计划步骤未再绑定该工作项；委派结局将无法自动推进计划步。",
        delegation.delegation_id, delegation.work_item_id));
  }
  return warnings;
}

}  // namespace zelt::tasks
