// A task's daily budget at work: the day's usage in `budget.json` of the task's folder (none for
// ids outside the task file rule), the check before a run, the usage added after it, and the
// alerts as a log line and one notification per channel. No lock is taken; the file is replaced
// atomically. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ai/tasks/ai_task.hpp"
#include "ai/tasks/notification_entry.hpp"
#include "ai/tasks/task_budget.hpp"
#include "base/error.hpp"

namespace zelt::tasks {

std::optional<std::filesystem::path> task_budget_path(std::string_view task_id);
// The day's state; a file of another day, or one that does not read, gives a fresh state for today.
BudgetState load_budget_state(std::string_view task_id);
// Failures are ignored.
void save_budget_state(std::string_view task_id, const BudgetState& state);
// A fresh state for today.
void reset_task_budget(std::string_view task_id);

// The share of the budget a state has used: the larger of the cost and token parts.
double task_budget_ratio(const TaskBudget& budget, const BudgetState& state);

enum class BudgetAlertLevel : std::uint8_t { Warn, Block };
struct BudgetAlert {
  BudgetAlertLevel level = BudgetAlertLevel::Warn;
  std::string text;
  bool operator==(const BudgetAlert&) const = default;
};

// Before a run: none to go on, a warning (the run starts) or a block (it does not). Changes nothing.
std::optional<BudgetAlert> check_task_budget(const AiTask& task);
// After a run: adds its usage and gives the alert it raised, at most one warning a day and one
// block per crossing of the full budget. Nothing is stored for a task without limits.
std::optional<BudgetAlert> record_task_budget_usage(const AiTask& task, std::uint32_t prompt_tokens,
                                                    std::uint32_t completion_tokens, std::uint32_t total_tokens,
                                                    double cost_usd);
std::string budget_warn_message(const AiTask& task, const BudgetState& state);
std::string budget_block_message(const AiTask& task, const BudgetState& state);

// Logs the alert under "ai.tasks.budget" and queues one notification per delivering channel of
// the task (not the status bar or the log), deduplicated per task, day and level.
void notify_budget_alert(const AiTask& task, const BudgetAlert& alert);

// The outbox's queue: the entry id that stands for the request, or an error text. Installed at
// start-up by the outbox; until then nothing is queued.
using NotificationEnqueue = std::function<Result<std::string>(const NotificationRequest&)>;
void install_notification_enqueue(NotificationEnqueue enqueue);

}  // namespace zelt::tasks
