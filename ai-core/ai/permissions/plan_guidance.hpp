// The plan's hint when the model calls another tool than the one the current step expects.
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/tasks/execution_plan.hpp"

namespace zelt::permissions {

// The current step is the first InProgress one, else the first ready one. None for a call of
// update_workflow, without a current step or an expected tool, or when the expected tool and
// `tool_name` fold onto the same tool (legacy names and aliases).
std::optional<std::string> expected_tool_hint(const tasks::ExecutionPlan& plan, std::string_view tool_name);

}  // namespace zelt::permissions
