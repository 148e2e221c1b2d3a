// The running-run registry: which tasks have a run in progress in this process, keyed by task id,
// each with the `RunControl` through which the run is told to stop (a cancel from the task routes
// or tools, a pre-emption by an interactive turn). One process-wide map behind one mutex, made on
// first use. Lock order: the registry mutex, then a control's own lock, never the other way; the
// run-file lock is never held with either.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/task_enums.hpp"
#include "base/cancel_flag.hpp"

namespace zelt::tasks {

// The stop and cancel flags of one registered run. The stop flag is the current attempt's (the
// session polls it) and is replaced for every attempt; the cancel flag stays raised for the rest
// of the run once raised. Priority and pre-emptibility never change after registration.
class RunControl {
 public:
  RunControl(TaskPriority priority, bool preemptible);

  TaskPriority priority() const { return priority_; }
  bool preemptible() const { return preemptible_; }
  bool cancelled() const { return base::is_cancelled(cancel_); }
  // The current attempt's stop flag.
  base::CancelFlag stop_flag() const;

  // Raises the cancel flag, then the stop flag.
  void cancel();
  // Installs `flag` as the stop flag, raised first when the run was cancelled already.
  void install_stop_flag(base::CancelFlag flag);

 private:
  mutable std::mutex mu_;
  base::CancelFlag stop_;  // guarded by mu_
  const base::CancelFlag cancel_;
  const TaskPriority priority_;
  const bool preemptible_;
};

// Held by the run that registered; dropping it removes the registry entry only while the entry
// still holds this handle's control, so the end of an older run never unregisters a newer run of
// the same task.
class RunHandle {
 public:
  RunHandle(std::string task_id, std::shared_ptr<RunControl> control);
  RunHandle(RunHandle&& other) noexcept = default;
  RunHandle& operator=(RunHandle&&) = delete;
  ~RunHandle();

  const std::string& task_id() const { return task_id_; }
  RunControl& control() const { return *control_; }

 private:
  std::string task_id_;
  std::shared_ptr<RunControl> control_;  // null once moved from
};

// Registers a run of `task_id` with fresh lowered flags, replacing any earlier entry of that id
// (whose holders keep their own control).
RunHandle register_running_run(std::string_view task_id, TaskPriority priority, bool preemptible);

// Before each attempt: installs the attempt's stop flag, handed over raised when the run was
// cancelled before or between attempts.
void set_attempt_stop_flag(RunHandle& handle, base::CancelFlag flag);

// One registered run, as copied out of the registry.
struct RunningRun {
  std::string task_id;
  TaskPriority priority = TaskPriority::Normal;
  bool preemptible = false;
};
// Every registered run, in task-id byte order.
std::vector<RunningRun> running_runs();

// The task ids of the registered runs that are low priority and pre-emptible.
std::vector<std::string> preemptible_running_runs();

// Tells the registered run of `task_id` to stop (cancel flag, then stop flag; nothing waits for
// it). False when no run of the id is registered. The registry mutex is released before the
// control's lock is taken.
bool cancel_running_task(std::string_view task_id);

// Whether a run of `task_id` is registered.
bool is_task_running(std::string_view task_id);

// The task ids of the registered runs, ascending by bytes.
std::vector<std::string> list_running_task_ids();

// Pauses the stored task (saved; a failed save is ignored) and cancels its running run: true for
// a stored task. Without a stored task of that id, whether a running run was cancelled.
bool preempt_task(std::string_view task_id);

}  // namespace zelt::tasks
