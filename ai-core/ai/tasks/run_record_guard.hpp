// The trace a task run keeps on disk while it lives: the run record written at its start, its
// heartbeat thread "task-run-heartbeat" that refreshes `updated_at` every 10 seconds, and its end.
// Owned by the run's attempt loop; one guard per run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "ai/tasks/ai_task.hpp"
#include "ai/tasks/run_record.hpp"
#include "ai/tasks/upstream_output.hpp"

namespace zelt::tasks {

// The text of a run that ended without being finished: its thread unwound or returned early.
inline constexpr std::string_view kRunEndedUnfinishedError = "执行线程未正常结束（panic/提前退出）";

class RunRecordGuard {
 public:
  RunRecordGuard(RunRecordGuard&& other) noexcept;
  RunRecordGuard& operator=(RunRecordGuard&&) = delete;
  // A guard never finished ends its run "interrupted" with kRunEndedUnfinishedError, noting
  // whether the task keeps a checkpoint.
  ~RunRecordGuard();

  // The run as it began; after the end, with the attempt and the redacted error.
  const RunRecord& record() const { return record_; }
  bool finished() const { return finished_; }

 private:
  // Starts the heartbeat of a record already written.
  RunRecordGuard(RunRecord record, RunHeartbeatTiming timing);
  friend RunRecordGuard begin_run_record(const AiTask& task, std::string_view trigger, const UpstreamInject& upstream,
                                         RunHeartbeatTiming timing);
  friend void stop_run_heartbeat(RunRecordGuard& guard);
  friend void finish_run_record(RunRecordGuard& guard, bool success, std::optional<std::string_view> error,
                                std::optional<std::uint32_t> attempt);
  void end(RunStatus status, std::optional<std::string_view> error, std::optional<std::uint32_t> attempt);

  RunRecord record_;
  std::shared_ptr<RunHeartbeatChannel> heartbeat_stop_;  // until the heartbeat is stopped
  std::thread heartbeat_;                                // joinable when the thread started
  bool finished_ = false;
};

// Starts the record of a new run of `task`: a new v4 run id, "running", the trigger redacted,
// `started_at` = `updated_at` = now, this process's id and host name, a copy of the task (its
// secrets masked, masked_task) and of `upstream`; writes it to the task's `run.json` (a failure logs WARN "运行状态落盘失败: {}" under
// "ai.tasks" and the run goes on) and starts the heartbeat thread (a run whose thread cannot start
// has no heartbeat).
RunRecordGuard begin_run_record(const AiTask& task, std::string_view trigger, const UpstreamInject& upstream,
                                RunHeartbeatTiming timing = {});

// Closes the heartbeat's channel and waits for its thread; a second call does nothing.
void stop_run_heartbeat(RunRecordGuard& guard);

// Ends the run once: stops the heartbeat, keeps the attempt and the redacted error in the guard's
// record and ends the stored record "completed" or "failed", with whether the task's checkpoint
// still loads (`finish_task_run`). Later calls do nothing.
void finish_run_record(RunRecordGuard& guard, bool success, std::optional<std::string_view> error,
                       std::optional<std::uint32_t> attempt);

}  // namespace zelt::tasks
