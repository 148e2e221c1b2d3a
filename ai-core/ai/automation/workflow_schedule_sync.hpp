// Scheduled workflows as tasks: every workflow file whose schedule is enabled and has a valid cron
// expression is mirrored by the stored task "wf-schedule-<name>" (`automation_source`
// "workflow_schedule"), which the scheduler runs like any task naming a workflow. The sync keeps
// the mirrors in step with the workflow folder: it creates them, updates their name, agent and
// schedule, disables them when the schedule goes away or breaks, and removes them with their file.
// A mirror's `enabled` and `next_run_at` are the user's and the scheduler's once it exists.
//
// Thread-safety: any thread (blocking file work, so not a network thread); the caller must not
// hold the task store's lock.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "ai/tasks/ai_task_store.hpp"
#include "ai/tasks/task_schedule_checks.hpp"
#include "base/error.hpp"

namespace zelt::automation {

// The id prefix of the mirror tasks and their `automation_source`.
inline constexpr std::string_view kWorkflowTaskPrefix = "wf-schedule-";
inline constexpr std::string_view kWorkflowScheduleSource = "workflow_schedule";

using tasks::cron_is_valid;

// Brings the mirror tasks of `store` in step with the workflow folder. When anything changes, the
// change is made to the store file as it is now, under one hold of its lock, and saved there, so
// an edit another writer made since the caller's load is kept; `store` then becomes the saved
// store. An invalid cron is logged (WARN "ai.automation"). The save's failure, else nothing.
Result<void> sync_workflow_schedules(tasks::AiTaskStore& store);

// The sync of the scheduler's poll: at most once per 60 seconds of `clock`, the first call always.
// Two calls on one object never overlap (its mutex is held for the whole sync).
class PeriodicScheduleSync {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // `clock` defaults to the steady clock.
  explicit PeriodicScheduleSync(Clock clock = {});
  void operator()(tasks::AiTaskStore& store);

 private:
  Clock clock_;
  std::mutex mu_;
  std::optional<std::chrono::steady_clock::time_point> last_;  // guarded by mu_
};

// The process-wide periodic sync (what the scheduler's poll calls).
void sync_workflow_schedules_periodic(tasks::AiTaskStore& store);

}  // namespace zelt::automation
