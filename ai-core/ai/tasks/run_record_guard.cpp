#include "ai/tasks/run_record_guard.hpp"

#include <unistd.h>

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "ai/tasks/task_checkpoint.hpp"
#include "base/thread_name.hpp"
#include "base/time.hpp"
#include "base/uuid.hpp"
#include "log/log.hpp"
#include "log/redaction.hpp"
#include "task-governor/quota_broker.hpp"

namespace zelt::tasks {

RunRecordGuard::RunRecordGuard(RunRecord record, RunHeartbeatTiming timing)
    : record_(std::move(record)), heartbeat_stop_(std::make_shared<RunHeartbeatChannel>()) {
  try {
    heartbeat_ = std::thread([stop = heartbeat_stop_, task_id = record_.task_id, run_id = record_.run_id,
                              timing = std::move(timing)] {
      base::name_this_thread("task-run-heartbeat");
      run_heartbeat_loop(task_id, run_id, *stop, timing);
    });
  } catch (const std::system_error&) {
    heartbeat_stop_.reset();
  }
}

RunRecordGuard::RunRecordGuard(RunRecordGuard&& other) noexcept
    : record_(std::move(other.record_)),
      heartbeat_stop_(std::move(other.heartbeat_stop_)),
      heartbeat_(std::move(other.heartbeat_)),
      finished_(std::exchange(other.finished_, true)) {}

RunRecordGuard::~RunRecordGuard() {
  if (finished_) return;
  try {
    end(RunStatus::Interrupted, kRunEndedUnfinishedError, std::nullopt);
  } catch (...) {
    // A destructor that unwinds a run must not end the process; the record stays "running" and
    // the start-up recovery ends it.
  }
}

void RunRecordGuard::end(RunStatus status, std::optional<std::string_view> error,
                         std::optional<std::uint32_t> attempt) {
  finished_ = true;
  stop_run_heartbeat(*this);
  record_.attempt = attempt;
  record_.error = error ? std::optional<std::string>(log::redact_json_or_text(*error)) : std::nullopt;
  const bool has_checkpoint = has_task_checkpoint(record_.task_id);
  finish_task_run(record_, status, error, has_checkpoint, attempt);
}

RunRecordGuard begin_run_record(const AiTask& task, std::string_view trigger, const UpstreamInject& upstream,
                                RunHeartbeatTiming timing) {
  RunRecord record;
  record.run_id = base::uuid_v4();
  record.task_id = task.id;
  record.task_name = task.name;
  record.status = RunStatus::Running;
  record.trigger = log::redact_json_or_text(trigger);
  record.started_at = static_cast<std::int64_t>(base::unix_now_secs());
  record.updated_at = record.started_at;
  record.pid = static_cast<std::uint32_t>(::getpid());
  record.host = governor::local_host_name();
  // The store keeps the one clear copy of the task's secrets; the run file and the history do not.
  record.task_snapshot = masked_task(task);
  record.upstream = upstream;
  if (auto written = write_started_task_run(record); !written) {
    log::warn("ai.tasks", fmt::format("运行状态落盘失败: {}", written.error().message));
  }
  return RunRecordGuard(std::move(record), std::move(timing));
}

void stop_run_heartbeat(RunRecordGuard& guard) {
  if (auto stop = std::exchange(guard.heartbeat_stop_, nullptr)) stop->close();
  if (guard.heartbeat_.joinable()) guard.heartbeat_.join();
}

void finish_run_record(RunRecordGuard& guard, bool success, std::optional<std::string_view> error,
                       std::optional<std::uint32_t> attempt) {
  if (guard.finished_) return;
  guard.end(success ? RunStatus::Completed : RunStatus::Failed, error, attempt);
}

}  // namespace zelt::tasks
