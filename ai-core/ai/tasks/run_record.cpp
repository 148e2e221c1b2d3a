#include "ai/tasks/run_record.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <system_error>

#include <nlohmann/json.hpp>

#include "ai/tasks/bounded_line_file.hpp"
#include "base/atomic_write.hpp"
#include "base/file_lock.hpp"
#include "base/file_bytes.hpp"
#include "base/path_names.hpp"
#include "base/paths.hpp"
#include "base/record/json_lines.hpp"
#include "base/time.hpp"
#include "log/redaction.hpp"

namespace zelt::tasks {
namespace {

constexpr std::uintmax_t kRunHistoryTrimBytes = 2097152;
constexpr std::size_t kRunHistoryKeptLines = 500;
constexpr auto kRunHistoryLockWait = std::chrono::seconds(10);
constexpr std::size_t kRunHistoryMaxLimit = 500;

std::filesystem::path tasks_folder() { return base::data_dir() / "ai" / "tasks"; }

std::int64_t run_now() { return static_cast<std::int64_t>(base::unix_now_secs()); }

// The run-file lock: held around every read-modify-write of a run.json and the history append
// that follows an end, never together with another lock of the process but the history's file
// lock, which is only ever taken under it.
std::mutex& run_file_lock() {
  // Never destroyed: a heartbeat thread may still beat while the process exits.
  static auto* lock = new std::mutex;
  return *lock;
}

void sort_newest_first(std::vector<RunRecord>& records) {
  std::stable_sort(records.begin(), records.end(),
                   [](const RunRecord& a, const RunRecord& b) { return a.updated_at > b.updated_at; });
}

Result<void> write_run_file(const std::filesystem::path& path, const RunRecord& record) {
  const std::string text = ZELT_TRY(run_record_to_json(record));
  return base::atomic_write_str(path, text);
}

}  // namespace

Result<std::string> run_record_to_json(const RunRecord& record) {
  try {
    return record::to_json(record).dump();
  } catch (const nlohmann::json::exception& e) {
    // dump() refuses texts that are not UTF-8; such a record has no JSON form.
    return std::unexpected(Error(e.what()));
  }
}

Result<RunRecord> run_record_from_json(std::string_view text) { return record::from_text<RunRecord>(text); }

Result<ReplayRecord> replay_record_from_json(std::string_view text) { return record::from_text<ReplayRecord>(text); }

Result<std::filesystem::path> task_run_file_path(std::string_view task_id) {
  auto folder = ZELT_TRY(base::child_path(tasks_folder(), task_id));
  return folder / "run.json";
}

std::filesystem::path run_history_path() { return tasks_folder() / "run_history.jsonl"; }

std::optional<RunRecord> read_task_run_file(const std::filesystem::path& path) {
  const auto bytes = base::read_file_bytes(path);
  if (!bytes || !*bytes) return std::nullopt;
  auto record = run_record_from_json(**bytes);
  if (!record) return std::nullopt;
  return std::move(*record);
}

std::optional<std::string> running_run_id(std::string_view task_id) {
  const auto path = task_run_file_path(task_id);
  if (!path) return std::nullopt;
  auto record = read_task_run_file(*path);
  if (!record || record->status != RunStatus::Running) return std::nullopt;
  return std::move(record->run_id);
}

std::vector<RunRecord> read_run_history_lines(std::size_t limit, std::optional<std::string_view> task_id,
                                              std::optional<RunStatus> status) {
  auto lines = record::read_record_lines<RunRecord>(run_history_path());
  if (!lines) return {};
  std::vector<RunRecord> records = std::move(lines->records);
  std::erase_if(records, [&](const RunRecord& r) {
    return (task_id && r.task_id != *task_id) || (status && r.status != *status);
  });
  sort_newest_first(records);
  const std::size_t n = std::clamp<std::size_t>(limit, 1, kRunHistoryMaxLimit);
  if (records.size() > n) records.resize(n);
  return records;
}

std::vector<RunRecord> list_task_runs() {
  std::vector<RunRecord> records;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(tasks_folder(), ec), end; !ec && it != end; it.increment(ec)) {
    if (auto record = read_task_run_file(it->path() / "run.json")) records.push_back(std::move(*record));
  }
  sort_newest_first(records);
  return records;
}

void remove_stale_run_files() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(tasks_folder(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_directory(kind)) base::remove_stale_staging_files(it->path() / "run.json");
  }
}

std::optional<RunRecord> find_task_run(std::string_view run_id) {
  const auto matches = [&](const RunRecord& r) { return r.run_id == run_id; };
  auto history = read_run_history_lines(kRunHistoryMaxLimit, std::nullopt, std::nullopt);
  if (auto it = std::find_if(history.begin(), history.end(), matches); it != history.end()) return std::move(*it);
  auto current = list_task_runs();
  if (auto it = std::find_if(current.begin(), current.end(), matches); it != current.end()) return std::move(*it);
  return std::nullopt;
}

Result<void> write_started_task_run(const RunRecord& record) {
  const auto path = ZELT_TRY(task_run_file_path(record.task_id));
  std::lock_guard lock(run_file_lock());
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  return write_run_file(path, record);
}

bool touch_task_run(std::string_view task_id, std::string_view run_id) {
  const auto path = task_run_file_path(task_id);
  if (!path) return false;
  std::lock_guard lock(run_file_lock());
  auto stored = read_task_run_file(*path);
  if (!stored || stored->run_id != run_id || stored->status != RunStatus::Running) return false;
  stored->updated_at = run_now();
  return write_run_file(*path, *stored).has_value();
}

void finish_task_run(const RunRecord& record, RunStatus status, std::optional<std::string_view> error,
                     bool has_checkpoint, std::optional<std::uint32_t> attempt) {
  const auto path = task_run_file_path(record.task_id);
  if (!path) return;
  std::lock_guard lock(run_file_lock());
  auto stored = read_task_run_file(*path);
  if (!stored || stored->run_id != record.run_id) return;
  const bool was_running = stored->status == RunStatus::Running;
  const std::int64_t now = run_now();
  stored->status = status;
  stored->ended_at = now;
  stored->updated_at = now;
  stored->error = error ? std::optional<std::string>(log::redact_json_or_text(*error)) : std::nullopt;
  stored->has_checkpoint = has_checkpoint;
  if (attempt) stored->attempt = attempt;
  const auto text = run_record_to_json(*stored);
  if (!text) return;
  (void)base::atomic_write_str(*path, *text);
  if (!was_running) return;
  // The cut rewrites the history: a line another process appended between its read and its
  // rename would be lost, so the append and the cut hold the history's lock between processes.
  // Without the lock the line is still appended (appends do not lose each other) and the cut waits
  // for a later end.
  const auto history_lock = base::FileLock::lock_within(base::FileLock::sibling_lock_path(run_history_path()),
                                                        kRunHistoryLockWait);
  const bool locked = history_lock && *history_lock;
  if (log::append_redacted_line(run_history_path(), *text) && locked) {
    keep_last_lines_past(run_history_path(), kRunHistoryTrimBytes, kRunHistoryKeptLines);
  }
}

void run_heartbeat_loop(std::string_view task_id, std::string_view run_id, RunHeartbeatChannel& stop,
                        const RunHeartbeatTiming& timing) {
  while (true) {
    if (timing.before_each_wait) timing.before_each_wait();
    const auto received = stop.receive_for(timing.period);
    if (received || received.error() != base::ReceiveError::Timeout) return;
    touch_task_run(task_id, run_id);
  }
}

ZELT_RECORD_CODEC_DEFINE(RunRecord)
ZELT_RECORD_CODEC_DEFINE(ReplayRecord)

}  // namespace zelt::tasks
