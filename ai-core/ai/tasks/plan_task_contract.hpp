// The task contract the workflow tool builds from a new or revised execution plan: what the plan
// sets out to do, one deliverable per step, the project as its allowed scope. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ai/tasks/execution_plan.hpp"
#include "ai/tasks/task_contract.hpp"

namespace zelt::tasks {

// Id "tc-{now}", scope "session", the goal, one acceptance criterion per step ("S{id}" with the
// step's description), the allowed path "." when a project root is known, the plan's version (at
// least 1), source "plan", updated at `now_secs`; not approved.
TaskContract build_plan_task_contract(std::string_view goal, const ExecutionPlan& plan,
                                      const std::optional<std::string_view>& project_root, std::int64_t now_secs);

}  // namespace zelt::tasks
