#include "ai/web_console/tasks/tasks_overview.hpp"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/task_workers/health_check_worker.hpp"
#include "ai/task_workers/watch_worker.hpp"
#include "ai/tasks/notification_outbox.hpp"
#include "ai/tasks/replay_record.hpp"
#include "ai/tasks/run_record.hpp"
#include "ai/tasks/run_registry.hpp"
#include "ai/tasks/task_audit.hpp"
#include "ai/tasks/task_budget_usage.hpp"
#include "ai/tasks/task_checkpoint.hpp"
#include "ai/tasks/task_confirm_queue.hpp"
#include "ai/tasks/task_scheduler.hpp"
#include "ai/tasks/task_store.hpp"
#include "ai/web_console/tasks/task_views.hpp"
#include "base/record/record.hpp"
#include "base/time.hpp"
#include "task-governor/governor.hpp"

namespace zelt::web_console {
namespace {

using nlohmann::json;

// The fixed bounds of the overview's long lists.
constexpr std::size_t kConfirmsShown = 20;
constexpr std::size_t kNotificationsShown = 20;
constexpr std::size_t kRunHistoryShown = 30;
constexpr std::size_t kReplaysShown = 10;
constexpr std::size_t kAuditShown = 20;

// The runtime members that the governor's snapshot does not hold.
constexpr const char* kAddedRuntime[] = {"background_parallel_limit",
                                         "provider_max_concurrent",
                                         "scheduled_interactive_reserved_slots",
                                         "scheduler_aging_secs",
                                         "local_provider_max_concurrent",
                                         "due_tasks",
                                         "running_tasks",
                                         "checkpoint_tasks",
                                         "pending_task_confirms"};

json budget_states_of(const std::vector<tasks::AiTask>& tasks) {
  json out = json::object();  // keyed by task id, so in id order
  for (const tasks::AiTask& task : tasks) {
    if (tasks::budget_without_limits(task.budget)) continue;
    try {
      json state = record::to_json(tasks::load_budget_state(task.id));
      (void)state.dump();  // a text that is not UTF-8 cannot be sent
      out[task.id] = std::move(state);
    } catch (const json::exception&) {
      out[task.id] = nullptr;
    }
  }
  return out;
}

}  // namespace

json tasks_overview() {
  const tasks::AiTaskStore store = tasks::load_task_store();
  const auto now = static_cast<std::int64_t>(base::unix_now_secs());
  json runtime = governor::governor_snapshot();
  const config::AiConfig config = config_store::current_ai_config();
  runtime["background_parallel_limit"] = tasks::background_parallel_limit(config);
  runtime["provider_max_concurrent"] = config.task.provider_max_concurrent;
  runtime["scheduled_interactive_reserved_slots"] = config.task.scheduled_interactive_reserved_slots;
  runtime["scheduler_aging_secs"] = config.task.scheduler_aging_secs;
  runtime["local_provider_max_concurrent"] = config.task.local_provider_max_concurrent;
  std::uint64_t due = 0;
  for (const tasks::AiTask& task : store.tasks) due += tasks::is_task_due(task, now) ? 1 : 0;
  runtime["due_tasks"] = due;
  runtime["running_tasks"] = tasks::list_running_task_ids();
  json checkpoints = json::array();
  for (const tasks::AiTask& task : store.tasks)
    if (tasks::has_task_checkpoint(task.id)) checkpoints.push_back(task.id);
  runtime["checkpoint_tasks"] = std::move(checkpoints);
  runtime["pending_task_confirms"] = record::to_json(tasks::list_pending_confirms(kConfirmsShown));

  json out = json::object();
  out["tasks"] = masked_tasks_json(store.tasks);
  out["runtime"] = std::move(runtime);
  out["budget_states"] = budget_states_of(store.tasks);
  out["notifications"] = record::to_json(tasks::list_recent_notifications(kNotificationsShown));
  out["notification_summary"] = record::to_json(tasks::notification_totals());
  out["health_checks"] = record::to_json(task_workers::list_health_checks());
  out["watches"] = record::to_json(task_workers::list_watches());
  out["runs"] = run_record_views(tasks::list_task_runs());
  out["run_history"] = run_record_views(tasks::read_run_history_lines(kRunHistoryShown, std::nullopt, std::nullopt));
  out["replays"] = record::to_json(tasks::read_task_replays(kReplaysShown));
  out["audit"] = tasks::read_task_audit(kAuditShown, std::nullopt);
  return out;
}

std::string tasks_overview_json() { return tasks_overview().dump(); }

json tasks_api_overview() {
  json out = tasks_overview();
  json& runtime = out["runtime"];
  for (const char* key : {"running_tasks", "checkpoint_tasks", "pending_task_confirms", "scheduler_aging_secs",
                          "local_provider_max_concurrent"})
    out[key] = runtime[key];
  for (const char* key : kAddedRuntime) runtime.erase(key);
  return out;
}

}  // namespace zelt::web_console
