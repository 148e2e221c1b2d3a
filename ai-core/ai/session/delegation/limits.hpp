// The limits a delegation runs under: the explicit ones of a `delegate_to_agent` call, the
// default budget derived from the parent session's task settings, and the plan paths that bind a
// delegation to the plan step of its work item. An explicit limit can only tighten the default:
// the two are combined by tasks::clamp_delegation_budget (delegation_budget.hpp), with the
// explicit limits as the request and the default budget as the estimate. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/config/agent_task_settings.hpp"
#include "ai/tasks/delegation_budget.hpp"
#include "ai/tasks/plan_step.hpp"

namespace zelt::delegation {

// The explicit limits of one call, each optional: `max_rounds` and `max_calls` at least 1,
// `max_context_pct` within 20 to 90.
using DelegationLimits = tasks::DelegationBudgetRequest;
// The default budget: rounds and calls.
using DelegationBudget = tasks::DelegationEstimate;

// The call's "max_rounds" and "max_calls" when they are non-negative integers (0 becomes 1), and
// its "max_context_pct" when it is a non-negative integer, held to 20 to 90. Anything else (a
// negative number, a fraction, a string) and no arguments at all leave the limit absent.
DelegationLimits parse_delegation_limits(const nlohmann::json* arguments);

// Rounds: the default round limit (records.hpp). Calls: twice 48 for the default 12 calls per
// turn under `long_running`, else twice the setting (at least 1), saturating; but at least 64 for
// the default 12, else at least 24. The default settings give 32 rounds and 64 calls.
DelegationBudget default_delegation_budget(const config::AgentTaskSettings& settings);

// What the delegation gets: the explicit limits within the default budget (rounds and calls at
// most the default, at least 1; context 90 unless asked, held to 20 to 90).
tasks::DelegationBudget merge_delegation_limits(const DelegationLimits& limits, const DelegationBudget& defaults);

// The read-only calls allowed before the phase reminder: the calls divided by 3, held to 3 to 12.
std::uint64_t reconnaissance_budget(std::uint64_t calls);

// The `paths` of the first plan step (in plan order) bound to the trimmed work item that is
// Pending or InProgress; none for a blank work item or no such step.
std::optional<std::vector<std::string>> open_step_paths_for_work_item(std::span<const tasks::PlanStep> steps,
                                                                      std::string_view work_item_id);

}  // namespace zelt::delegation
