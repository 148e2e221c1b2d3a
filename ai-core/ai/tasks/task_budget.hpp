// The daily cost and token budget of one task (`budget` of a stored task and of a new task
// request), and what the task has spent on one day (`BudgetState`, one per task in the
// task's budget file, compared with the budget before each run).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::tasks {

struct TaskBudget {
  std::optional<double> max_cost_usd;       // per day, in US dollars; absent: no cost limit
  std::optional<std::uint64_t> max_tokens;  // per day; absent: no token limit
  std::uint8_t warn_at_percent = 80;        // share of the budget at which a warning is given
  bool pause_on_exceed = true;              // a spent budget stops the task until the next day
  bool operator==(const TaskBudget&) const = default;
};
constexpr auto record_fields(record::of<TaskBudget>) {
  using B = TaskBudget;
  return record::describe<B>("TaskBudget", record::defaults,
                             record::field("max_cost_usd", &B::max_cost_usd, record::skip_if_none),
                             record::field("max_tokens", &B::max_tokens, record::skip_if_none),
                             record::field("warn_at_percent", &B::warn_at_percent),
                             record::field("pause_on_exceed", &B::pause_on_exceed));
}
ZELT_RECORD_CODEC_DECLARE(TaskBudget);

// Whether a budget sets neither limit: a stored task and a task definition then leave their
// `budget` out, whatever its warning share and pause flag hold.
constexpr bool budget_without_limits(const TaskBudget& b) { return !b.max_cost_usd && !b.max_tokens; }

struct BudgetState {
  std::string date;  // the local day the counters cover, "%Y-%m-%d"
  double cost_usd = 0.0;
  std::uint64_t prompt_tokens = 0;
  std::uint64_t completion_tokens = 0;
  std::uint64_t total_tokens = 0;
  bool warned = false;   // the day's warning has been given
  bool blocked = false;  // runs are blocked for the rest of the day
  std::int64_t last_run_at = 0;
  std::optional<std::string> last_message;
  bool operator==(const BudgetState&) const = default;
};
constexpr auto record_fields(record::of<BudgetState>) {
  using S = BudgetState;
  return record::describe<S>(
      "BudgetState", record::defaults, record::field("date", &S::date), record::field("cost_usd", &S::cost_usd),
      record::field("prompt_tokens", &S::prompt_tokens), record::field("completion_tokens", &S::completion_tokens),
      record::field("total_tokens", &S::total_tokens), record::field("warned", &S::warned),
      record::field("blocked", &S::blocked), record::field("last_run_at", &S::last_run_at),
      record::field("last_message", &S::last_message));
}
ZELT_RECORD_CODEC_DECLARE(BudgetState);

// An object is read by key, an array by position; any other value is refused with
// "invalid type: …, expected struct TaskBudget".
Result<TaskBudget> task_budget_from_value(const nlohmann::json& value);

// The field position (0-based) a key names, or the number of fields for any other key.
std::size_t task_budget_field_from_str(std::string_view key);

// The whole text of a task's budget.json; only white space may follow the record.
Result<BudgetState> budget_state_from_json(std::string_view text);

}  // namespace zelt::tasks
