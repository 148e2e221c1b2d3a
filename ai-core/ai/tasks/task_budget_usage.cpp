#include "ai/tasks/task_budget_usage.hpp"

#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "ai/tasks/task_files.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/time.hpp"
#include "log/log.hpp"

namespace zelt::tasks {
namespace {

std::mutex enqueue_mu;
NotificationEnqueue& installed_enqueue() {  // guarded by enqueue_mu
  static auto* slot = new NotificationEnqueue();
  return *slot;
}

std::string budget_today() { return base::local_time_text(std::chrono::system_clock::now(), "%Y-%m-%d"); }

BudgetState fresh_budget_state() {
  BudgetState state;
  state.date = budget_today();
  return state;
}

bool has_limits(const TaskBudget& budget) { return budget.max_cost_usd || budget.max_tokens; }

double warn_threshold(const TaskBudget& budget) {
  const unsigned percent = budget.warn_at_percent == 0 ? 1 : budget.warn_at_percent > 100 ? 100 : budget.warn_at_percent;
  return percent / 100.0;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::string budget_details(const TaskBudget& budget, const BudgetState& state) {
  std::vector<std::string> parts;
  if (budget.max_cost_usd) parts.push_back(fmt::format("费用 ${:.4f}/${:.4f}", state.cost_usd, *budget.max_cost_usd));
  if (budget.max_tokens) parts.push_back(fmt::format("token {}/{}", state.total_tokens, *budget.max_tokens));
  return fmt::format("{}", fmt::join(parts, "，"));
}

}  // namespace

std::optional<std::filesystem::path> task_budget_path(std::string_view task_id) {
  return task_file_path(task_id, "budget.json");
}

BudgetState load_budget_state(std::string_view task_id) {
  BudgetState state;
  if (const auto path = task_budget_path(task_id)) {
    const auto bytes = base::read_file_bytes(*path);
    if (bytes && *bytes) {
      if (auto read = budget_state_from_json(**bytes)) state = std::move(*read);
    }
  }
  if (state.date != budget_today()) return fresh_budget_state();
  return state;
}

void save_budget_state(std::string_view task_id, const BudgetState& state) {
  const auto path = task_budget_path(task_id);
  if (!path) return;
  std::error_code ignored;
  std::filesystem::create_directories(path->parent_path(), ignored);
  (void)base::atomic_write_str(*path, record::to_text_pretty(state));
}

void reset_task_budget(std::string_view task_id) { save_budget_state(task_id, fresh_budget_state()); }

double task_budget_ratio(const TaskBudget& budget, const BudgetState& state) {
  double cost = 0;
  if (budget.max_cost_usd && *budget.max_cost_usd > 0) cost = std::max(0.0, state.cost_usd / *budget.max_cost_usd);
  if (budget.max_tokens && *budget.max_tokens != 0) {
    const double tokens = static_cast<double>(state.total_tokens) / static_cast<double>(*budget.max_tokens);
    if (!std::isnan(tokens)) return std::max(cost, tokens);
  }
  return cost;
}

std::optional<BudgetAlert> check_task_budget(const AiTask& task) {
  if (!has_limits(task.budget)) return std::nullopt;
  const BudgetState state = load_budget_state(task.id);
  const double ratio = task_budget_ratio(task.budget, state);
  if (ratio >= 1 && task.budget.pause_on_exceed) return BudgetAlert{BudgetAlertLevel::Block, budget_block_message(task, state)};
  if (ratio >= 1 || ratio >= warn_threshold(task.budget))
    return BudgetAlert{BudgetAlertLevel::Warn, budget_warn_message(task, state)};
  return std::nullopt;
}

std::optional<BudgetAlert> record_task_budget_usage(const AiTask& task, std::uint32_t prompt_tokens,
                                                    std::uint32_t completion_tokens, std::uint32_t total_tokens,
                                                    double cost_usd) {
  if (!has_limits(task.budget)) return std::nullopt;
  BudgetState state = load_budget_state(task.id);
  state.cost_usd += std::isnan(cost_usd) || cost_usd < 0 ? 0.0 : cost_usd;
  state.prompt_tokens = saturating_add(state.prompt_tokens, prompt_tokens);
  state.completion_tokens = saturating_add(state.completion_tokens, completion_tokens);
  state.total_tokens = saturating_add(
      state.total_tokens, std::max<std::uint64_t>(total_tokens, std::uint64_t{prompt_tokens} + completion_tokens));
  state.last_run_at = static_cast<std::int64_t>(base::unix_now_secs());
  const double ratio = task_budget_ratio(task.budget, state);
  const bool was_blocked = state.blocked;
  state.blocked = ratio >= 1;
  std::optional<BudgetAlert> alert;
  if (ratio >= 1 && !was_blocked && task.budget.pause_on_exceed) {
    alert = BudgetAlert{BudgetAlertLevel::Block, budget_block_message(task, state)};
  } else if (ratio >= warn_threshold(task.budget) && !state.warned) {
    state.warned = true;
    alert = BudgetAlert{BudgetAlertLevel::Warn, budget_warn_message(task, state)};
  }
  if (alert) state.last_message = alert->text;
  save_budget_state(task.id, state);
  return alert;
}

std::string budget_warn_message(const AiTask& task, const BudgetState& state) {
  const double percent = std::round(task_budget_ratio(task.budget, state) * 100);
  const auto shown = static_cast<std::uint32_t>(std::clamp(percent, 0.0, 4294967295.0));
  return fmt::format("任务「{}」今日成本预算已用 {}%（{}）。", task.name, shown, budget_details(task.budget, state));
}

std::string budget_block_message(const AiTask& task, const BudgetState& state) {
  return fmt::format("任务「{}」今日成本预算已用尽（{}）；当天不再执行，次日自动恢复。可在任务中心调高预算或清空当日用量。",
                     task.name, budget_details(task.budget, state));
}

void notify_budget_alert(const AiTask& task, const BudgetAlert& alert) {
  log::warn("ai.tasks.budget", alert.text);
  const char* level = alert.level == BudgetAlertLevel::Block ? "block" : "warn";
  NotificationEnqueue enqueue;
  {
    std::lock_guard lock(enqueue_mu);
    enqueue = installed_enqueue();
  }
  for (const NotifyChannel channel : task.notify) {
    if (channel == NotifyChannel::StatusBar || channel == NotifyChannel::Log) continue;
    NotificationRequest request = new_notification_request(channel, "任务成本预算告警", alert.text);
    request.severity =
        alert.level == BudgetAlertLevel::Block ? NotificationSeverity::Critical : NotificationSeverity::Warning;
    request.task_id = task.id;
    request.task_name = task.name;
    request.target = task.notify_target;
    request.dedupe_key = fmt::format("task-budget:{}:{}:{}", task.id, budget_today(), level);
    apply_notification_policy(request, task.notify_policy);
    if (!enqueue) continue;  // no outbox in this build yet
    if (auto queued = enqueue(request); !queued) {
      log::warn("ai.tasks.budget", fmt::format("预算告警入队失败: {}", queued.error().message));
    }
  }
}

void install_notification_enqueue(NotificationEnqueue enqueue) {
  std::lock_guard lock(enqueue_mu);
  installed_enqueue() = std::move(enqueue);
}

}  // namespace zelt::tasks
