// The task store kept on disk: `ai/tasks.json` in the data directory, loaded whole, changed by the
// operations below and saved whole, under the exclusive lock of `ai/tasks.json.lock`, so that
// processes sharing one data directory never read a half-written file or lose an edit. Every
// changing operation re-reads the file, changes it and saves it under one hold of the lock, and
// then sets the caller's store to what was saved (a missing file counts as the caller's store).
// An unreadable file is copied aside as `tasks.json.corrupt.bak` with one WARN line before any
// save can replace it. Each finished run is appended to the task's `history.jsonl`.
//
// Thread-safety: any thread may call these, also several at once; the lock serialises them. The
// waiting forms block, so not on a network thread. A caller that holds `lock_tasks_store` must not
// call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/ai_task.hpp"
#include "ai/tasks/ai_task_store.hpp"
#include "ai/tasks/new_task_spec.hpp"
#include "ai/tasks/task_lock_files.hpp"
#include "base/error.hpp"

namespace zelt::tasks {

// `ai/tasks.json` in the data directory; its lock files are those of task_lock_files.hpp.
std::filesystem::path tasks_store_path();
// `ai/tasks/<id>/history.jsonl`; an error for an id that is not one plain path component.
Result<std::filesystem::path> task_history_path(std::string_view task_id);

// What the loader compares to tell whether normalising a task changed it: its id, its schedule
// (the variant with every field, the time zone included), its next run and its interval minutes.
struct TaskScheduleSnapshot {
  std::string id;
  TaskSchedule schedule;
  std::optional<std::int64_t> next_run_at;
  std::uint32_t interval_minutes = 0;
  bool operator==(const TaskScheduleSnapshot&) const = default;
};

// One snapshot per task, in the tasks' order.
std::vector<TaskScheduleSnapshot> snapshot_task_schedules(std::span<const AiTask> tasks);

// Loads and normalises the store; a normalisation that changed an id, next run, schedule or
// interval (snapshot_task_schedules before and after) is written back while the lock is held. Never fails: a missing file is an empty store;
// an unreadable one is copied aside (one WARN) and read as empty, and is not rewritten.
AiTaskStore load_task_store();

// Writes the store whole; results' `output` and `error` are redacted in the written copy only. A
// failed write logs WARN "任务存储落盘失败: {error}" under "ai.tasks"; the old file stays.
void save_tasks(const AiTaskStore& store);

// One changing operation of a caller above this layer: under one hold of the lock the file is
// read again (the caller's store stands in for a missing or unreadable file), `change` edits it
// and says whether it changed anything, and then it is saved. `store` becomes the edited store.
// The save's failure (also logged), or nothing; `change` runs with the lock held, so it must not
// load or save the store itself.
Result<void> change_task_store(AiTaskStore& store, const std::function<bool(AiTaskStore& current)>& change);

// The first task whose id equals `id` byte for byte.
AiTask* find_task_by_id(std::vector<AiTask>& tasks, std::string_view id);
const AiTask* find_task_by_id(const std::vector<AiTask>& tasks, std::string_view id);

// Sets `enabled`; disabling moves the next run to the schedule's next time after now. Unknown id:
// nothing is saved.
void set_task_enabled(AiTaskStore& store, std::string_view id, bool enabled);
void toggle_task_enabled(AiTaskStore& store, std::string_view id);
// Whether the task exists; it is paused and saved.
bool pause_task(AiTaskStore& store, std::string_view id);
// Whether the task exists; it is resumed (an enabled task's next run from now), saved, and the
// scheduler woken.
bool resume_task(AiTaskStore& store, std::string_view id);
// An enabled task is unpaused and made due now, saved, the scheduler woken: true. A disabled one
// logs WARN and gives false; an unknown id gives false.
bool run_task_now(AiTaskStore& store, std::string_view id);
// Replaces the task's definition by `wanted`, keeping its id, state and results; the schedule's
// first error ("schedule: …", task_schedule_checks.hpp) refuses it before anything is read, then
// the whole list is validated. "任务不存在" for an unknown id, or the validation's text; the store
// is then unchanged.
Result<void> update_task(AiTaskStore& store, std::string_view id, NewTaskSpec wanted);
// Removes every task with that id, saves, and removes the task's folder when the id is one plain
// path component.
void delete_task(AiTaskStore& store, std::string_view id);

// Makes a stored task from `wanted` (a new v4 id, its first next run, a normalised cron
// expression) and saves it once its schedule passes its checks and the whole list validates. A task that fails is not left in
// `store`. The new id, or the validation's text.
Result<std::string> create_task(AiTaskStore& store, NewTaskSpec wanted, bool enabled);
Result<std::string> create_enabled_task(AiTaskStore& store, NewTaskSpec wanted);

// Records a finished run in the list (last run, next run, the ten newest results) and appends it
// to the task's history, trimmed to its last 1000 lines past 4194304 bytes. Whether the task was
// found; the caller saves the store.
bool record_task_run_result(std::vector<AiTask>& tasks, std::string_view id, const TaskResult& result);

// The task's latest `limit` recorded runs, newest first; lines that do not read are skipped.
std::vector<TaskResult> read_task_run_history(std::string_view id, std::size_t limit);

// Saves what the scheduler changed in the listed tasks of `store` (last run, next run, enabled,
// recent results) into the tasks of the same ids in the file, under one hold of the lock: edits
// other writers made meanwhile to other tasks and to the definitions stay. Ids the file no longer
// has are dropped. `store` becomes what was saved.
void save_task_run_states(AiTaskStore& store, const std::vector<std::string>& ids);

}  // namespace zelt::tasks
