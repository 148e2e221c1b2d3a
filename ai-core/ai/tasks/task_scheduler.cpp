#include "ai/tasks/task_scheduler.hpp"

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "ai/config/ai_config.hpp"
#include "ai/tasks/due_run_order.hpp"
#include "ai/tasks/schedule_time.hpp"
#include "ai/tasks/task_confirm_queue.hpp"
#include "ai/tasks/task_budget_usage.hpp"
#include "ai/tasks/task_events.hpp"
#include "ai/tasks/task_follow_up.hpp"
#include "ai/tasks/task_store.hpp"
#include "base/thread_name.hpp"
#include "base/time.hpp"
#include "log/log.hpp"
#include "task-governor/governor.hpp"
#include "task-governor/scheduler_wake.hpp"

namespace zelt::tasks {
namespace {

constexpr const char* kTarget = "ai.tasks";
constexpr std::int64_t kCatchUpGraceSecs = 30;
constexpr std::uint32_t kMaxScheduledRuns = 8;

struct Slots {
  std::mutex mu;
  TaskRunStarter starter;
  std::function<void(AiTaskStore&)> workflow_sync;
  std::function<std::size_t(std::string_view)> pending_confirm_cleanup;
  std::set<std::string, std::less<>> refused_without_runner;  // ids whose refused start was logged
};  // every member but `mu` guarded by mu

// Never destroyed: detached run and scheduler threads may still read it while the process exits.
Slots& slots() {
  static auto* instance = new Slots;
  return *instance;
}

template <typename Member>
auto installed(Member Slots::*member) {
  std::lock_guard lock(slots().mu);
  return slots().*member;
}

// Logs a refused start: a failed thread every time, the missing run body once per task.
void log_refused_start(std::string_view id, std::string_view reason, bool once) {
  if (once) {
    std::lock_guard lock(slots().mu);
    if (!slots().refused_without_runner.emplace(id).second) return;
  }
  log::error(kTarget, fmt::format("任务 `{}` 无法启动执行线程: {}", id, reason));
}

// The pending confirmations of a finished task leave the queue; only tried, so that the
// scheduler never waits for another process.
void clean_pending_confirms(std::string_view task_id) {
  const auto cleanup = installed(&Slots::pending_confirm_cleanup);
  auto lock = try_lock_tasks_store();
  if (!lock || !*lock) return;
  const std::size_t removed = cleanup ? cleanup(task_id) : remove_task_pending_confirms(task_id);
  if (removed > 0) log::info(kTarget, fmt::format("任务 {} 结束时清理 {} 条过期待授权", task_id, removed));
}

// Takes the scheduler lock when the runner does not hold it yet; whether it holds it now.
bool hold_scheduler_lock(SchedulerRunner& runner) {
  if (runner.scheduler_lock) return true;
  auto lock = try_lock_scheduler();
  if (!lock) {
    log::warn(kTarget, fmt::format("获取任务调度锁失败: {}", lock.error().message));
    return false;
  }
  if (!*lock) {
    if (!runner.skip_logged) log::info(kTarget, "另一进程已持有任务调度锁，本进程跳过 poll");
    runner.skip_logged = true;
    return false;
  }
  runner.scheduler_lock = std::move(**lock);
  return true;
}

bool has_request_for(const std::vector<DueTaskRun>& requests, std::string_view id) {
  return std::any_of(requests.begin(), requests.end(), [&](const DueTaskRun& r) { return r.task.id == id; });
}

// The start request of every task that the events match, after the due ones.
void add_event_requests(const SchedulerRunner& runner, const AiTaskStore& store,
                        std::set<std::string, std::less<>>& handled, std::vector<DueTaskRun>& requests) {
  for (const TaskEvent& event : drain_task_events()) {
    const std::string key = task_event_key(event);
    const std::vector<UpstreamTaskOutput> upstream = task_event_upstream(event);
    const auto* completed = std::get_if<task_trigger::TaskCompleted>(&event);
    for (const AiTask& task : store.tasks) {
      if (!task_matches_event(task, event)) continue;
      if (handled.contains(task.id) || (completed != nullptr && completed->task_id == task.id) ||
          runner.running.contains(task.id) || has_request_for(requests, task.id))
        continue;
      handled.insert(task.id);
      requests.push_back(DueTaskRun{task, 0, key, upstream});
    }
  }
}

// Drops the requests that may not start now: gone or disabled tasks, spent budgets, and
// low-priority preemptible tasks while a person's turn runs.
void filter_requests(const AiTaskStore& store, std::vector<DueTaskRun>& requests) {
  std::erase_if(requests, [&](const DueTaskRun& r) {
    const AiTask* task = find_task_by_id(store.tasks, r.task.id);
    return task == nullptr || !task->enabled;
  });
  std::erase_if(requests, [](const DueTaskRun& r) {
    const auto alert = check_task_budget(r.task);
    return alert && alert->level == BudgetAlertLevel::Block;
  });
  if (governor::active_interactive_turns() > 0)
    std::erase_if(requests, [](const DueTaskRun& r) {
      return r.task.preemptible && r.task.priority == TaskPriority::Low;
    });
}

// The run thread: named after the task, marked as background work. A body that throws still
// reports a failed run, so that the task leaves the running set.
void run_thread_body(const TaskRunStarter& starter, DueTaskRun request, config::AiConfig config,
                     TaskRunContext context, std::shared_ptr<TaskCompletionChannel> completions) {
  base::name_this_thread("task-" + request.task.id);
  governor::BackgroundMarkScope mark(true);
  const std::string id = request.task.id;
  const std::uint32_t depth = request.depth;
  try {
    starter(std::move(request), std::move(config), std::move(context), completions);
  } catch (const std::exception& e) {
    log::error(kTarget, fmt::format("任务 `{}` 执行线程 panic: {}", id, e.what()));
    TaskResult result;
    result.completed_at = static_cast<std::int64_t>(base::unix_now_secs());
    result.output = fmt::format("任务执行线程 panic: {}", e.what());
    result.error = fmt::format("执行线程 panic: {}", e.what());
    completions->send(TaskRunCompletion{id, std::move(result), depth, std::nullopt});
    governor::wake_scheduler();
  }
}

}  // namespace

void install_task_run_starter(TaskRunStarter starter) {
  std::lock_guard lock(slots().mu);
  slots().starter = std::move(starter);
}

void install_workflow_schedule_sync(std::function<void(AiTaskStore& store)> sync) {
  std::lock_guard lock(slots().mu);
  slots().workflow_sync = std::move(sync);
}

void install_pending_confirm_cleanup(std::function<std::size_t(std::string_view task_id)> cleanup) {
  std::lock_guard lock(slots().mu);
  slots().pending_confirm_cleanup = std::move(cleanup);
}

SchedulerRunner new_scheduler_runner(SchedulerClock now) {
  SchedulerRunner runner;
  runner.now = now ? std::move(now) : SchedulerClock([] { return static_cast<std::int64_t>(base::unix_now_secs()); });
  runner.join = load_dag_join_state();
  return runner;
}

bool is_task_due(const AiTask& task, std::int64_t now) {
  if (!task.enabled || task.paused) return false;
  if (std::holds_alternative<task_schedule::Once>(task.schedule)) return task.next_run_at && now >= *task.next_run_at;
  if (task.next_run_at) return now >= *task.next_run_at;
  if (task.last_run_at) {
    const auto* interval = std::get_if<task_schedule::Interval>(&task.schedule);
    const std::int64_t minutes = std::max<std::uint32_t>(interval ? interval->minutes : task.interval_minutes, 1);
    return now >= *task.last_run_at + 60 * minutes;
  }
  return task.run_on_create;
}

std::vector<std::string> catch_up_missed_runs(AiTaskStore& store, std::int64_t now) {
  std::vector<std::string> collected;
  std::vector<std::string> changed;
  for (AiTask& task : store.tasks) {
    if (!task.enabled || task.paused || !task.next_run_at) continue;
    if (now <= *task.next_run_at + kCatchUpGraceSecs) continue;
    changed.push_back(task.id);
    if (task.catch_up == CatchUpPolicy::RunOnce) {
      task.next_run_at = now;
      collected.push_back(task.id);
    } else if (std::holds_alternative<task_schedule::Once>(task.schedule)) {
      task.enabled = false;
      task.next_run_at.reset();
    } else {
      task.next_run_at = next_run_at(task.schedule, now);
    }
  }
  if (!changed.empty()) save_task_run_states(store, changed);
  return collected;
}

std::uint32_t background_parallel_limit(const config::AiConfig& config) {
  const auto requested =
      static_cast<std::uint32_t>(std::clamp<std::size_t>(config.task.scheduled_max_parallel, 1, kMaxScheduledRuns));
  const auto reserved = static_cast<std::uint32_t>(
      std::min<std::size_t>(config.task.scheduled_interactive_reserved_slots, kMaxScheduledRuns));
  return governor::allowed_background_parallelism(requested, reserved);
}

void start_task_runs(SchedulerRunner& runner, std::vector<DueTaskRun> requests, const config::AiConfig& config,
                     const TaskRunContext& context) {
  const std::size_t capacity = background_parallel_limit(config);
  if (runner.running.size() >= capacity) return;
  const std::size_t places = std::min(capacity - runner.running.size(), requests.size());
  const std::int64_t now = runner.now();
  const TaskRunStarter starter = installed(&Slots::starter);
  for (std::size_t i = 0; i < places; ++i) {
    DueTaskRun& request = requests[i];
    const std::string id = request.task.id;
    if (runner.running.contains(id)) continue;
    if (request.trigger == "schedule" && request.task.next_run_at)
      governor::record_queue_wait(static_cast<std::uint64_t>(std::max<std::int64_t>(now - *request.task.next_run_at, 0)) *
                                  1000);
    runner.running.insert(id);
    if (!starter) {
      log_refused_start(id, "任务执行在此构建中不可用", true);
      runner.running.erase(id);
      continue;
    }
    try {
      std::thread(run_thread_body, starter, std::move(request), config, context, runner.completions).detach();
    } catch (const std::system_error& e) {
      log_refused_start(id, e.what(), false);
      runner.running.erase(id);
    }
  }
}

std::optional<std::string> poll_task_scheduler(SchedulerRunner& runner, AiTaskStore& store,
                                               const config::AiConfig& config, const TaskRunContext& context) {
  if (!hold_scheduler_lock(runner)) return std::nullopt;
  if (const auto sync = installed(&Slots::workflow_sync)) sync(store);
  if (!runner.catch_up_done) {
    (void)catch_up_missed_runs(store, runner.now());
    runner.catch_up_done = true;
  }
  if (prune_dag_join_state(runner.join, store.tasks)) save_dag_join_state(runner.join);

  // Finished runs: recorded, their confirmations cleared and their follow-ups started at once.
  std::set<std::string, std::less<>> handled = runner.running;
  std::optional<std::string> note;
  std::vector<std::string> recorded;
  while (auto completion = runner.completions->try_receive()) {
    const std::string& id = completion->task_id;
    runner.running.erase(id);
    TaskResult& result = completion->result;
    result.completed_at = runner.now();
    if (!result.waiting_approval) clean_pending_confirms(id);
    if (record_task_run_result(store.tasks, id, result)) recorded.push_back(id);
    if (completion->note) note = std::move(completion->note);
    if (result.waiting_approval) continue;
    std::vector<FollowUpRun> follow_ups;
    (void)queue_follow_up_tasks(runner.join, store.tasks, id, result.success, completion->depth, runner.running,
                                handled, follow_ups);
    for (const FollowUpRun& run : follow_ups) handled.insert(run.task.id);
    std::vector<DueTaskRun> chain;
    tag_chain_runs(std::move(follow_ups), chain);
    if (!chain.empty()) start_task_runs(runner, std::move(chain), config, context);
  }
  if (!recorded.empty()) save_task_run_states(store, recorded);

  const std::int64_t now = runner.now();
  std::vector<DueTaskRun> requests;
  for (const AiTask& task : store.tasks)
    if (is_task_due(task, now) && !runner.running.contains(task.id))
      requests.push_back(DueTaskRun{task, 0, "schedule", {}});
  add_event_requests(runner, store, handled, requests);
  filter_requests(store, requests);
  const std::uint64_t aging = config.task.scheduler_aging_secs;
  std::stable_sort(requests.begin(), requests.end(), [&](const DueTaskRun& a, const DueTaskRun& b) {
    return due_run_order(a.task, b.task, now, aging);
  });
  if (!requests.empty()) start_task_runs(runner, std::move(requests), config, context);
  return note;
}

}  // namespace zelt::tasks
