// The settling of task runs that an ended process left "running": at server start-up and on the
// tasks API's "reconcile_runs", every such run whose process is gone is ended as completed (it had
// finished before the restart), interrupted (its checkpoint stays and its task is paused) or
// failed, and the task's owner is told over the task's channels.
//
// One pass at a time across processes (`tasks.recovery.lock`, never waited for). The pass blocks
// (files, the store lock, the outbox), so never on a network thread.
#pragma once

#include <string>
#include <vector>

#include "ai/tasks/task_enums.hpp"
#include "base/record/record.hpp"
#include "base/time.hpp"

namespace zelt::task_workers {

// What the pass reports for one settled run.
struct RunRecoveryNotice {
  std::string run_id;
  std::string task_id;
  std::string task_name;
  tasks::RunStatus status = tasks::RunStatus::Failed;  // the status set
  bool resumable = false;                                // a checkpoint remains to resume from
  std::string message;
  bool operator==(const RunRecoveryNotice&) const = default;
};
constexpr auto record_fields(record::of<RunRecoveryNotice>) {
  using N = RunRecoveryNotice;
  return record::describe<N>("RunRecoveryNotice", record::field("run_id", &N::run_id),
                             record::field("task_id", &N::task_id), record::field("task_name", &N::task_name),
                             record::field("status", &N::status), record::field("resumable", &N::resumable),
                             record::field("message", &N::message));
}

// A run of another machine counts as dead once its record is this many seconds old.
inline constexpr std::int64_t kForeignRunStaleSecs = 300;

// Settles every "running" run record whose run is dead: a run of another host (both names known
// and different) once its `updated_at` is kForeignRunStaleSecs old, otherwise once its pid no
// longer names a living agent process. The notices in the order of the run list; empty when
// nothing was settled or another process holds the recovery lock. Never fails.
std::vector<RunRecoveryNotice> recover_interrupted_runs(const base::WallClock& clock = base::system_wall_clock());

}  // namespace zelt::task_workers
