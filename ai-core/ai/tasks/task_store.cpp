#include "ai/tasks/task_store.hpp"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "ai/tasks/bounded_line_file.hpp"
#include "ai/tasks/preempted_tasks.hpp"
#include "ai/tasks/schedule_time.hpp"
#include "ai/tasks/task_checks.hpp"
#include "ai/tasks/task_schedule_checks.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/path_names.hpp"
#include "base/paths.hpp"
#include "base/record/state_file.hpp"
#include "base/time.hpp"
#include "base/uuid.hpp"
#include "log/log.hpp"
#include "log/redaction.hpp"
#include "task-governor/governor.hpp"
#include "task-governor/scheduler_wake.hpp"

namespace zelt::tasks {
namespace {

constexpr std::size_t kRecentResults = 10;
constexpr std::uintmax_t kHistoryTrimBytes = 4194304;
constexpr std::size_t kHistoryKeptLines = 1000;

std::int64_t store_now() { return static_cast<std::int64_t>(base::unix_now_secs()); }

std::filesystem::path ai_folder() { return base::data_dir() / "ai"; }

// The store lock, or nothing when it cannot be taken: the load or save then goes on without it.
std::optional<base::FileLock> hold_store_lock() {
  auto lock = lock_tasks_store();
  if (!lock) return std::nullopt;
  return std::move(*lock);
}

// The file's store; `load` says whether it was there and read.
AiTaskStore read_store_file(record::StateLoad& load) {
  auto read = record::read_state_text<AiTaskStore>(tasks_store_path(), ai_task_store_from_json);
  load = read.load;
  return std::move(read.value);
}

void normalize_task(AiTask& task, std::int64_t now) {
  namespace s = task_schedule;
  const auto next_after_now = [&] { return next_run_at(task.schedule, now); };
  normalize_interval_minutes(task);
  if (auto* cron = std::get_if<s::Cron>(&task.schedule)) {
    std::string normalized = normalize_cron_expr(cron->expr);
    if (normalized != cron->expr) {
      cron->expr = std::move(normalized);
      task.next_run_at = next_run_at(task.schedule, task.last_run_at.value_or(now));
      return;
    }
  } else if (auto* once = std::get_if<s::Once>(&task.schedule)) {
    if (task.last_run_at) {
      task.enabled = false;
      task.next_run_at.reset();
    } else {
      task.next_run_at = once->at;
    }
    return;
  }
  if (!task.next_run_at) task.next_run_at = task.run_on_create && !task.last_run_at ? now : next_after_now();
}

// Normalises every task; whether an id, next run, schedule or interval changed.
bool normalize_store(AiTaskStore& store, std::int64_t now) {
  const std::vector<TaskScheduleSnapshot> before = snapshot_task_schedules(store.tasks);
  for (auto& task : store.tasks) normalize_task(task, now);
  return snapshot_task_schedules(store.tasks) != before;
}

// The save's steps after the lock: the folder, the redacted copy, the atomic write. A failure is
// logged and given back.
Result<void> write_store_file(const AiTaskStore& store) {
  std::error_code ignored;
  std::filesystem::create_directories(ai_folder(), ignored);
  AiTaskStore copy = store;
  for (auto& task : copy.tasks) {
    for (auto& result : task.recent_results) {
      result.output = log::redact_json_or_text(result.output);
      if (result.error) result.error = log::redact_json_or_text(*result.error);
    }
  }
  auto written = base::atomic_write_str(tasks_store_path(), ai_task_store_to_json(copy));
  if (!written) log::warn("ai.tasks", fmt::format("任务存储落盘失败: {}", written.error().message));
  return written;
}

// The members a task takes from its definition at creation and at every edit; `interval_minutes`
// follows the schedule (at least 1 for an interval, else 0), the definition's own is not used, and
// a cron expression is normalised.
void take_task_definition(AiTask& task, NewTaskSpec wanted) {
  if (auto* cron = std::get_if<task_schedule::Cron>(&wanted.schedule)) cron->expr = normalize_cron_expr(cron->expr);
  task.name = std::move(wanted.name);
  task.agent_id = std::move(wanted.agent_id);
  task.prompt = std::move(wanted.prompt);
  task.schedule = std::move(wanted.schedule);
  task.max_retries = wanted.max_retries;
  task.timeout_secs = wanted.timeout_secs;
  task.run_on_create = wanted.run_on_create;
  task.catch_up = wanted.catch_up;
  task.notify = std::move(wanted.notify);
  task.notify_target = std::move(wanted.notify_target);
  task.notify_policy = std::move(wanted.notify_policy);
  task.triggers = std::move(wanted.triggers);
  task.run_policy = std::move(wanted.run_policy);
  task.on_success = std::move(wanted.on_success);
  task.on_failure = std::move(wanted.on_failure);
  task.depends_on = std::move(wanted.depends_on);
  task.inject_upstream_output = wanted.inject_upstream_output;
  task.workflow_id = std::move(wanted.workflow_id);
  task.automation_source = std::move(wanted.automation_source);
  task.priority = wanted.priority;
  task.preemptible = wanted.preemptible;
  task.max_runtime_secs = wanted.max_runtime_secs;
  task.resources = std::move(wanted.resources);
  task.budget = std::move(wanted.budget);
  task.interval_minutes = 0;
  normalize_interval_minutes(task);
}

enum class StoreChange { Unchanged, Save };

// One changing operation: under one hold of the lock the file is re-read (the caller's store
// stands in for a file that is missing or unreadable), `change` edits it, and it is saved when
// `change` says so. The caller's store becomes the edited one.
template <typename Change>
auto change_store(AiTaskStore& caller, Change change) {
  const auto lock = hold_store_lock();
  record::StateLoad load = record::StateLoad::Missing;
  AiTaskStore current = read_store_file(load);
  if (load == record::StateLoad::Loaded) {
    normalize_store(current, store_now());
  } else {
    current = caller;
  }
  auto [outcome, answer] = change(current);
  if (outcome == StoreChange::Save) (void)write_store_file(current);
  caller = std::move(current);
  return answer;
}

}  // namespace

std::vector<TaskScheduleSnapshot> snapshot_task_schedules(std::span<const AiTask> tasks) {
  std::vector<TaskScheduleSnapshot> snapshots;
  snapshots.reserve(tasks.size());
  for (const AiTask& task : tasks)
    snapshots.push_back({task.id, task.schedule, task.next_run_at, task.interval_minutes});
  return snapshots;
}

std::filesystem::path tasks_store_path() { return ai_folder() / "tasks.json"; }

Result<std::filesystem::path> task_history_path(std::string_view task_id) {
  auto folder = ZELT_TRY(base::child_path(ai_folder() / "tasks", task_id));
  return folder / "history.jsonl";
}

AiTaskStore load_task_store() {
  const auto lock = hold_store_lock();
  record::StateLoad load = record::StateLoad::Missing;
  AiTaskStore store = read_store_file(load);
  if (load != record::StateLoad::Loaded) return {};
  if (normalize_store(store, store_now())) (void)write_store_file(store);
  return store;
}

void save_tasks(const AiTaskStore& store) {
  const auto lock = hold_store_lock();
  (void)write_store_file(store);
}

Result<void> change_task_store(AiTaskStore& store, const std::function<bool(AiTaskStore& current)>& change) {
  return change_store(store, [&](AiTaskStore& current) -> std::pair<StoreChange, Result<void>> {
    if (!change(current)) return {StoreChange::Unchanged, Result<void>{}};
    return {StoreChange::Unchanged, write_store_file(current)};
  });
}

AiTask* find_task_by_id(std::vector<AiTask>& tasks, std::string_view id) {
  for (auto& task : tasks)
    if (task.id == id) return &task;
  return nullptr;
}
const AiTask* find_task_by_id(const std::vector<AiTask>& tasks, std::string_view id) {
  for (const auto& task : tasks)
    if (task.id == id) return &task;
  return nullptr;
}

void set_task_enabled(AiTaskStore& store, std::string_view id, bool enabled) {
  change_store(store, [&](AiTaskStore& current) {
    AiTask* task = find_task_by_id(current.tasks, id);
    if (task == nullptr) return std::pair{StoreChange::Unchanged, false};
    task->enabled = enabled;
    if (!enabled) task->next_run_at = next_run_at(task->schedule, store_now());
    return std::pair{StoreChange::Save, true};
  });
}

void toggle_task_enabled(AiTaskStore& store, std::string_view id) {
  change_store(store, [&](AiTaskStore& current) {
    AiTask* task = find_task_by_id(current.tasks, id);
    if (task == nullptr) return std::pair{StoreChange::Unchanged, false};
    task->enabled = !task->enabled;
    if (!task->enabled) task->next_run_at = next_run_at(task->schedule, store_now());
    return std::pair{StoreChange::Save, true};
  });
}

bool pause_task(AiTaskStore& store, std::string_view id) {
  return change_store(store, [&](AiTaskStore& current) {
    AiTask* task = find_task_by_id(current.tasks, id);
    if (task == nullptr) return std::pair{StoreChange::Unchanged, false};
    task->paused = true;
    return std::pair{StoreChange::Save, true};
  });
}

bool resume_task(AiTaskStore& store, std::string_view id) {
  const bool found = change_store(store, [&](AiTaskStore& current) {
    AiTask* task = find_task_by_id(current.tasks, id);
    if (task == nullptr) return std::pair{StoreChange::Unchanged, false};
    task->paused = false;
    if (task->enabled) task->next_run_at = next_run_at(task->schedule, store_now());
    return std::pair{StoreChange::Save, true};
  });
  if (found) governor::wake_scheduler();
  return found;
}

bool run_task_now(AiTaskStore& store, std::string_view id) {
  const bool started = change_store(store, [&](AiTaskStore& current) {
    AiTask* task = find_task_by_id(current.tasks, id);
    if (task == nullptr) return std::pair{StoreChange::Unchanged, false};
    if (!task->enabled) {
      log::warn("ai.tasks", fmt::format("任务「{}」已停用，无法立即执行（请先开启）", task->name));
      return std::pair{StoreChange::Unchanged, false};
    }
    task->paused = false;
    task->next_run_at = store_now();
    return std::pair{StoreChange::Save, true};
  });
  if (started) governor::wake_scheduler();
  return started;
}

Result<void> update_task(AiTaskStore& store, std::string_view id, NewTaskSpec wanted) {
  if (const auto refused = schedule_error(wanted.schedule)) return std::unexpected(Error(schedule_error_text(*refused)));
  return change_store(store, [&](AiTaskStore& current) -> std::pair<StoreChange, Result<void>> {
    AiTask* found = find_task_by_id(current.tasks, id);
    if (found == nullptr) return {StoreChange::Unchanged, std::unexpected(Error("任务不存在"))};
    AiTask task = *found;
      if (!wanted.run_policy.approval_source) wanted.run_policy.approval_source = task.run_policy.approval_source;
    take_task_definition(task, std::move(wanted));
    if (std::holds_alternative<task_schedule::Once>(task.schedule)) task.last_run_at.reset();
    task.next_run_at = next_run_at(task.schedule, store_now());

    std::vector<AiTask> candidate = current.tasks;
    *find_task_by_id(candidate, id) = task;
    if (auto valid = validate_tasks(candidate); !valid) return {StoreChange::Unchanged, std::move(valid)};
    current.tasks = std::move(candidate);
    return {StoreChange::Save, Result<void>{}};
  });
}

void delete_task(AiTaskStore& store, std::string_view id) {
  change_store(store, [&](AiTaskStore& current) {
    std::erase_if(current.tasks, [&](const AiTask& task) { return task.id == id; });
    return std::pair{StoreChange::Save, true};
  });
  if (auto folder = base::child_path(ai_folder() / "tasks", id)) {
    std::error_code ignored;
    std::filesystem::remove_all(*folder, ignored);
  }
}

Result<std::string> create_task(AiTaskStore& store, NewTaskSpec wanted, bool enabled) {
  if (const auto refused = schedule_error(wanted.schedule)) return std::unexpected(Error(schedule_error_text(*refused)));
  const std::int64_t now = store_now();
  AiTask task;
  task.id = base::uuid_v4();
  task.next_run_at = wanted.run_on_create ? now : initial_next_run_at(wanted.schedule, now);
  task.enabled = enabled;
  take_task_definition(task, std::move(wanted));
  return change_store(store, [&](AiTaskStore& current) -> std::pair<StoreChange, Result<std::string>> {
    current.tasks.push_back(task);
    if (auto valid = validate_tasks(current.tasks); !valid) {
      current.tasks.pop_back();  // a refused task never reaches a later save
      return {StoreChange::Unchanged, std::unexpected(std::move(valid).error())};
    }
    return {StoreChange::Save, task.id};
  });
}

Result<std::string> create_enabled_task(AiTaskStore& store, NewTaskSpec wanted) {
  return create_task(store, std::move(wanted), true);
}

bool record_task_run_result(std::vector<AiTask>& tasks, std::string_view id, const TaskResult& result) {
  governor::record_run_duration(result.duration_ms);
  const bool preempted = forget_preempted_task(id);
  AiTask* task = find_task_by_id(tasks, id);
  if (task != nullptr) {
    task->last_run_at = result.completed_at;
    const bool run_again = preempted && task->enabled && !task->paused;
    if (!std::holds_alternative<task_schedule::Once>(task->schedule)) {
      task->next_run_at = run_again ? result.completed_at : next_run_at(task->schedule, result.completed_at);
    } else if (result.waiting_approval) {
      task->next_run_at.reset();
    } else if (run_again) {
      task->next_run_at = result.completed_at;
    } else {
      task->enabled = false;
      task->next_run_at.reset();
    }
    task->recent_results.insert(task->recent_results.begin(), result);
    if (task->recent_results.size() > kRecentResults) task->recent_results.resize(kRecentResults);
  }

  const auto history = task_history_path(id);
  if (!history) return task != nullptr;
  TaskResult line = result;
  line.output = log::redact_json_or_text(line.output);
  if (line.error) line.error = log::redact_json_or_text(*line.error);
  if (!log::append_redacted_line(*history, record::to_text_compact(line))) return task != nullptr;
  keep_last_lines_past(*history, kHistoryTrimBytes, kHistoryKeptLines);
  return task != nullptr;
}

std::vector<TaskResult> read_task_run_history(std::string_view id, std::size_t limit) {
  std::vector<TaskResult> out;
  const auto history = task_history_path(id);
  if (!history || limit == 0) return out;
  const auto bytes = base::read_file_bytes(*history);
  if (!bytes || !*bytes) return out;
  std::string_view rest = **bytes;
  while (!rest.empty() && out.size() < limit) {
    const auto start = rest.rfind('\n', rest.size() - 1);
    std::string_view line = start == std::string_view::npos ? rest : rest.substr(start + 1);
    rest = start == std::string_view::npos ? std::string_view() : rest.substr(0, start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    if (auto decoded = record::from_text<TaskResult>(line)) out.push_back(std::move(*decoded));
  }
  return out;
}

void save_task_run_states(AiTaskStore& store, const std::vector<std::string>& ids) {
  const AiTaskStore ours = store;
  change_store(store, [&](AiTaskStore& current) {
    for (const auto& id : ids) {
      const AiTask* changed = find_task_by_id(ours.tasks, id);
      AiTask* stored = find_task_by_id(current.tasks, id);
      if (changed == nullptr || stored == nullptr) continue;
      stored->last_run_at = changed->last_run_at;
      stored->next_run_at = changed->next_run_at;
      stored->enabled = changed->enabled;
      stored->recent_results = changed->recent_results;
    }
    return std::pair{StoreChange::Save, true};
  });
}

}  // namespace zelt::tasks
