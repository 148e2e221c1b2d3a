#include "ai/permissions/plan_guidance.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ai/tool_catalog/registry/tool_names.hpp"
#include "base/utf8.hpp"

namespace zelt::permissions {

std::optional<std::string> expected_tool_hint(const tasks::ExecutionPlan& plan, std::string_view tool_name) {
  if (tool_name == "update_workflow") return std::nullopt;
  auto running = std::find_if(plan.steps.begin(), plan.steps.end(), [](const tasks::PlanStep& s) {
    return std::holds_alternative<tasks::step_status::InProgress>(s.status);
  });
  const tasks::PlanStep* step = running != plan.steps.end() ? &*running : tasks::first_ready_step(plan);
  if (step == nullptr || !step->expected_tool) return std::nullopt;
  const std::string_view expected = base::trim_unicode_space(*step->expected_tool);
  if (expected.empty()) return std::nullopt;
  if (tools::canonical_tool_name(expected) == tools::canonical_tool_name(tool_name)) return std::nullopt;
  return fmt::format("（Plan 提示：当前步骤「{}」预期工具 `{}`，实际调用了 `{}`。若仍符合计划可忽略并 complete 该步骤。）",
                     step->description, expected, tool_name);
}

}  // namespace zelt::permissions
