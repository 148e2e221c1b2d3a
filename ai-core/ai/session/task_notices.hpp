// The short Chinese texts through which the model sees the session's work state with every
// request: the task-board notice (the current conversation's visible tasks and the rule against
// redoing finished work), the plan notice (steps, states, estimates, evidence) and the
// task-contract notice (goal, criteria, constraints, iteration policy, approval). Also the list
// of background delegations bound to work items. The board is read under its lock; everything
// else on the thread that owns the session.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/execution_plan.hpp"
#include "ai/tasks/task_contract.hpp"

namespace zelt::session {

struct Session;

// Empty when the board shows nothing for the current conversation. Ages are counted to
// `now_secs` (Unix seconds); the first form reads the clock.
std::string render_task_board_notice(const Session& session);
std::string render_task_board_notice(const Session& session, std::int64_t now_secs);

// Empty when the session has no plan.
std::string render_plan_notice(const Session& session);

// The mark of a step's state in the plan's step lists: "⏸", "🔄", "✅", "⏭" or "❌".
std::string_view plan_step_icon(const tasks::StepStatus& status);

std::string render_task_contract(const tasks::TaskContract& contract);

// The session's active, then paused delegations whose bound work item, trimmed, is not empty:
// (trimmed work item id, delegation id).
std::vector<tasks::BoundDelegation> collect_background_agents(const Session& session);

}  // namespace zelt::session
