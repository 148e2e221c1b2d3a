// One run of a task (`RunRecord`: the task folder's `run.json`, and a line of the run history once
// a run ends) and one replay of an earlier run (`ReplayRecord`: a line of the replay journal).
// Readers change and check no value; the run id and the task id reach paths only through the
// helpers that build them.
//
// `run.json` holds the latest run of its task and is refreshed by the run's heartbeat, so that a
// restarted process can tell a live run (fresh `updated_at`, live `pid`) from a dead one. Every
// read-modify-write of a `run.json` (the start, each heartbeat, the end) holds one process-wide
// run-file lock, and no other lock is taken inside it; readers take no lock and rely on the file
// being replaced whole. No lock is shared with other processes: the run-id test of the heartbeat
// and of the end keeps a process from changing a record that a newer run replaced.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/ai_task.hpp"
#include "ai/tasks/task_enums.hpp"
#include "ai/tasks/upstream_output.hpp"
#include "base/channel.hpp"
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
  std::optional<AiTask> task_snapshot;  // the task as it stood when the run started, secrets masked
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
      record::field("has_checkpoint", &R::has_checkpoint),
      record::field("task_snapshot", &R::task_snapshot, record::skip_if_none),
      record::field("upstream", &R::upstream));
}
ZELT_RECORD_CODEC_DECLARE(RunRecord);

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
ZELT_RECORD_CODEC_DECLARE(ReplayRecord);

// The text of a run record (run.json, or one run-history line): one line, built as a JSON value, so
// the keys of every object (the task snapshot's and the upstream outputs' too) stand in byte
// order; `task_snapshot` only when there is one. The error for a record that holds a text that is
// not UTF-8 and so cannot be written as JSON.
Result<std::string> run_record_to_json(const RunRecord& record);

// The whole text of a run.json or one run-history line; only white space may follow the record.
Result<RunRecord> run_record_from_json(std::string_view text);

// `ai/tasks/<task id>/run.json` in the data directory, the folder named by the id exactly as
// stored; an error for an id that is not one plain path component, which has no run file.
Result<std::filesystem::path> task_run_file_path(std::string_view task_id);
// `ai/tasks/run_history.jsonl`: one ended run per line, in the order the runs ended.
std::filesystem::path run_history_path();

// The record of one run file; none when it is missing, unreadable or does not read.
std::optional<RunRecord> read_task_run_file(const std::filesystem::path& path);

// The run id of the task's `run.json` while that record says "running"; none otherwise.
std::optional<std::string> running_run_id(std::string_view task_id);

// The run history, newest first (by `updated_at`, equal times in line order), only the lines of
// `task_id` and of `status` when given, at most `limit` records (0 counts as 1, above 500 as 500).
// Lines that do not read are skipped; a missing or unreadable file is an empty history.
std::vector<RunRecord> read_run_history_lines(std::size_t limit, std::optional<std::string_view> task_id,
                                              std::optional<RunStatus> status);

// The `run.json` of every entry of `ai/tasks`, newest first; entries without a readable record
// are left out.
std::vector<RunRecord> list_task_runs();

// Removes what writers that no longer run left half-made in the run folders (the temporary files
// of their atomic writes), also where the run never got a `run.json`, so nothing writes its folder
// again. For the start-up recovery, which runs it under its lock; never fails.
void remove_stale_run_files();

// The record of the run `run_id`: the copy in the newest 500 history lines, else the `run.json`
// that still names it.
std::optional<RunRecord> find_task_run(std::string_view run_id);

// Writes the first record of a run to its task's `run.json` (the task folder made when missing),
// replacing the record of the task's previous run, under the run-file lock. The failure's text.
Result<void> write_started_task_run(const RunRecord& record);

// The heartbeat step: when the task's `run.json` still names the run `run_id` and says "running",
// stamps `updated_at` with now and rewrites it. Whether it was rewritten; a missing file is never
// created and a failed write waits for the next beat.
bool touch_task_run(std::string_view task_id, std::string_view run_id);

// Ends the run of `record` (its task id and run id) when the task's `run.json` still names it:
// `status`, `ended_at` = `updated_at` = now, `error` redacted (null when none), `has_checkpoint`,
// and `attempt` when one is given (else the stored one stays); the file is rewritten (errors
// ignored). When the stored record said "running" the new one is appended to the run history,
// which is then cut to its last 500 lines once it is larger than 2 MiB, both under the history's
// lock between processes (waited for up to 10 s; without it the line is appended and the cut left
// to a later end). So a run reaches the history once, however often it is ended. Start-up recovery ends dead runs through it too.
void finish_task_run(const RunRecord& record, RunStatus status, std::optional<std::string_view> error,
                     bool has_checkpoint, std::optional<std::uint32_t> attempt);

// What the heartbeat thread's stop channel carries; a message or the closing of the channel ends
// the thread.
struct RunHeartbeatStop {};
using RunHeartbeatChannel = base::Channel<RunHeartbeatStop>;

inline constexpr std::chrono::milliseconds kRunHeartbeatPeriod{10000};

struct RunHeartbeatTiming {
  std::chrono::milliseconds period = kRunHeartbeatPeriod;
  // Called before every wait, so after every beat; tests count beats with it.
  std::function<void()> before_each_wait;
};

// The heartbeat thread's body: waits on `stop` for up to one period at a time and calls
// `touch_task_run` each time the wait runs out; returns once a stop message arrives or the
// channel is closed, so at most one wait after the run asked it to.
void run_heartbeat_loop(std::string_view task_id, std::string_view run_id, RunHeartbeatChannel& stop,
                        const RunHeartbeatTiming& timing = {});

// One line of the replay journal; only white space may follow the record.
Result<ReplayRecord> replay_record_from_json(std::string_view text);

}  // namespace zelt::tasks
