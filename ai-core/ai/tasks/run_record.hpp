// One run of a task (`RunRecord`: the task folder's `run.json`, and a line of the run history once
// a run ends) and one replay of an earlier run (`ReplayRecord`: a line of the replay journal).
// Readers change and check no value; the run id and the task id reach paths only through the
// helpers that build them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ai/tasks/ai_task.hpp"
#include "ai/tasks/task_enums.hpp"
#include "ai/tasks/upstream_output.hpp"
#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::tasks {

struct RunRecord {
  std::string run_id;  // a version-4 UUID
  std::string task_id;
  std::string task_name;
  RunStatus status = RunStatus::Running;
  std::string trigger;  // what started the run, secrets redacted
  std::int64_t started_at = 0;
  std::int64_t updated_at = 0;  // the heartbeat; `started_at` in a new record
  std::optional<std::int64_t> ended_at;
  std::uint32_t pid = 0;  // the agent process that runs it
  std::string host;       // HOSTNAME, else COMPUTERNAME, else empty
  std::optional<std::uint32_t> attempt;
  std::optional<std::string> error;  // secrets redacted
  bool has_checkpoint = false;
  std::optional<AiTask> task_snapshot;  // the task as it stood when the run started
  UpstreamInject upstream;              // always written, empty when there were none
  bool operator==(const RunRecord&) const = default;
};
constexpr auto record_fields(record::of<RunRecord>) {
  using R = RunRecord;
  return record::describe<R>(
      "RunRecord", record::defaults, record::field("run_id", &R::run_id, record::required),
      record::field("task_id", &R::task_id, record::required),
      record::field("task_name", &R::task_name, record::required),
      record::field("status", &R::status, record::required), record::field("trigger", &R::trigger),
      record::field("started_at", &R::started_at, record::required),
      record::field("updated_at", &R::updated_at, record::required), record::field("ended_at", &R::ended_at),
      record::field("pid", &R::pid, record::required), record::field("host", &R::host),
      record::field("attempt", &R::attempt), record::field("error", &R::error),
      record::field("has_checkpoint", &R::has_checkpoint), record::field("task_snapshot", &R::task_snapshot),
      record::field("upstream", &R::upstream));
}

struct ReplayRecord {
  std::string replay_id;  // "replay-" and a version-4 UUID
  std::string source_run_id;
  std::string task_id;
  std::string task_name;
  bool allow_write = false;  // false: the replay ran read-only
  std::int64_t started_at = 0;
  std::optional<std::int64_t> completed_at;
  bool success = false;
  std::string output;  // at most its first 4000 characters, secrets redacted
  std::optional<std::string> error;
  bool operator==(const ReplayRecord&) const = default;
};
constexpr auto record_fields(record::of<ReplayRecord>) {
  using R = ReplayRecord;
  return record::describe<R>(
      "ReplayRecord", record::defaults, record::field("replay_id", &R::replay_id, record::required),
      record::field("source_run_id", &R::source_run_id, record::required),
      record::field("task_id", &R::task_id, record::required),
      record::field("task_name", &R::task_name, record::required),
      record::field("allow_write", &R::allow_write, record::required),
      record::field("started_at", &R::started_at, record::required), record::field("completed_at", &R::completed_at),
      record::field("success", &R::success, record::required), record::field("output", &R::output),
      record::field("error", &R::error));
}

// The text of a run record (run.json, or one run-history line): one line, built as a JSON value, so
// the keys of every object (the task snapshot's and the upstream outputs' too) stand in byte
// order. None when the record holds a text that is not UTF-8 and so cannot be written as JSON.
std::optional<std::string> run_record_json(const RunRecord& record);

// The whole text of a run.json or one run-history line; only white space may follow the record.
Result<RunRecord> run_record_from_json(std::string_view text);

// One line of the replay journal; only white space may follow the record.
Result<ReplayRecord> replay_record_from_json(std::string_view text);

}  // namespace zelt::tasks
