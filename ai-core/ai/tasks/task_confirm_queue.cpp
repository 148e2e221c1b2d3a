#include "ai/tasks/task_confirm_queue.hpp"

#include <algorithm>
#include <limits>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "ai/secret_guard/value_encryption.hpp"
#include "ai/tasks/task_lock_files.hpp"
#include "base/atomic_write.hpp"
#include "base/hash.hpp"
#include "base/paths.hpp"
#include "base/record/json_lines.hpp"
#include "base/uuid.hpp"
#include "log/log.hpp"
#include "log/redaction.hpp"

namespace zelt::tasks {
namespace {

std::mutex canonicaliser_mu;
ConfirmToolNameCanonicaliser& installed_canonicaliser() {  // guarded by canonicaliser_mu
  static auto* slot = new ConfirmToolNameCanonicaliser();
  return *slot;
}

std::string canonical_confirm_tool_name(std::string_view tool_name) {
  ConfirmToolNameCanonicaliser canonicaliser;
  {
    std::lock_guard lock(canonicaliser_mu);
    canonicaliser = installed_canonicaliser();
  }
  return canonicaliser ? canonicaliser(tool_name) : std::string(tool_name);
}

std::int64_t queue_now(const base::WallClock& clock) { return static_cast<std::int64_t>(base::unix_secs_at(clock())); }

// The compact JSON text of `value`, or none for a value that cannot be written (a text that is
// not UTF-8).
std::optional<std::string> compact_json(const nlohmann::json& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// The file as its readers see it, for the callers that hold the lock.
struct QueueFile {
  std::vector<PendingTaskToolConfirm> entries;  // the lines that read, in file order
  std::size_t lines = 0;                        // the non-blank lines, read or not
};

// The file's entries and line count; the error of a file that exists but cannot be read.
Result<QueueFile> read_queue_file() {
  auto read = ZELT_TRY(record::read_record_lines<PendingTaskToolConfirm>(pending_confirms_path()));
  QueueFile file;
  file.lines = read.records.size() + read.skipped.size();
  file.entries = std::move(read.records);
  return file;
}

std::optional<LockFileGuard> hold_queue_lock() {
  auto lock = lock_tasks_store();
  if (!lock) return std::nullopt;
  return std::move(*lock);
}

}  // namespace

std::filesystem::path pending_confirms_path() { return base::data_dir() / "ai" / "tasks" / "pending_confirms.jsonl"; }

void install_confirm_tool_name_canonicaliser(ConfirmToolNameCanonicaliser canonicaliser) {
  std::lock_guard lock(canonicaliser_mu);
  installed_canonicaliser() = std::move(canonicaliser);
}

bool pending_confirm_is_live(const PendingTaskToolConfirm& entry, std::int64_t now) {
  return entry.expires_at <= 0 || now < entry.expires_at;
}

std::string pending_confirm_args_hash(std::string_view tool_name, const nlohmann::json& args) {
  std::string bytes = canonical_confirm_tool_name(tool_name);
  bytes.push_back('\0');
  bytes += compact_json(args).value_or(std::string());
  return base::sha256_hex_full(bytes);
}

std::string enqueue_pending_confirm(std::string_view task_id, std::string_view task_name, std::string_view tool_name,
                                    const nlohmann::json& args, std::string_view summary,
                                    std::optional<std::string> workspace, const ConfirmRouting& routing,
                                    const base::WallClock& clock) {
  const std::int64_t now = queue_now(clock);
  PendingTaskToolConfirm entry;
  entry.id = base::uuid_v4();
  entry.task_id = std::string(task_id);
  entry.task_name = std::string(task_name);
  entry.tool_name = std::string(tool_name);
  entry.args = args;
  entry.args_hash = pending_confirm_args_hash(tool_name, args);
  if (auto sealed = secret_guard::encrypt_secret(compact_json(args).value_or(std::string())); !sealed) {
    log::warn("ai.tasks", fmt::format("待确认参数加密失败，批准时只能使用脱敏值: {}", sealed.error().message));
  } else if (!sealed->empty()) {
    entry.args_enc = std::move(*sealed);
  }
  entry.summary = std::string(summary);
  entry.workspace = std::move(workspace);
  entry.created_at = now;
  entry.approval_sources = routing.approval_sources;
  constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();
  if (routing.ttl_secs > 0) entry.expires_at = now > kLatest - routing.ttl_secs ? kLatest : now + routing.ttl_secs;
  entry.origin = routing.origin;
  entry.session_org_id = routing.session_org_id;

  const auto line = pending_confirm_to_line(entry);
  if (!line) return entry.id;
  const auto lock = hold_queue_lock();
  if (!lock) return entry.id;
  if (const auto file = read_queue_file()) {
    for (const auto& waiting : file->entries)
      if (waiting.task_id == entry.task_id && waiting.args_hash == entry.args_hash && pending_confirm_is_live(waiting, now))
        return waiting.id;
  }
  (void)log::append_redacted_line(pending_confirms_path(), *line);
  return entry.id;
}

std::vector<PendingTaskToolConfirm> read_pending_confirms() {
  auto file = read_queue_file();
  if (!file) return {};
  return std::move(file->entries);
}

Result<void> write_pending_confirms(std::span<const PendingTaskToolConfirm> entries) {
  const auto path = pending_confirms_path();
  if (entries.empty()) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec) return std::unexpected(Error(ec.message()));
    return {};
  }
  std::string text;
  for (const auto& entry : entries) {
    if (auto line = pending_confirm_to_line(entry)) {
      text += *line;
      text.push_back('\n');
    }
  }
  // Through a temporary file: a crash halfway through a direct overwrite would lose every waiting
  // approval, and the readers without the lock then see the old file or the new one whole.
  return base::atomic_write_owner_only(path, text);
}

std::optional<PendingTaskToolConfirm> take_pending_confirm(std::string_view id, std::optional<std::string_view> source,
                                                          const base::WallClock& clock) {
  const auto lock = hold_queue_lock();
  if (!lock) return std::nullopt;
  auto file = read_queue_file();
  if (!file) return std::nullopt;
  const std::int64_t now = queue_now(clock);
  auto& entries = file->entries;
  const auto found = std::find_if(entries.begin(), entries.end(), [&](const PendingTaskToolConfirm& entry) {
    if (entry.id != id || !pending_confirm_is_live(entry, now)) return false;
    return !source || std::find(entry.approval_sources.begin(), entry.approval_sources.end(), *source) !=
                          entry.approval_sources.end();
  });
  if (found == entries.end()) return std::nullopt;
  PendingTaskToolConfirm taken = std::move(*found);
  entries.erase(found);
  if (!write_pending_confirms(entries)) return std::nullopt;
  return taken;
}

bool mark_pending_confirm_notified(std::string_view id, const base::WallClock& clock) {
  const auto lock = hold_queue_lock();
  if (!lock) return false;
  auto file = read_queue_file();
  if (!file) return false;
  const std::int64_t now = queue_now(clock);
  for (auto& entry : file->entries) {
    if (entry.id != id || !pending_confirm_is_live(entry, now)) continue;
    entry.notified_at = now;
    return write_pending_confirms(file->entries).has_value();
  }
  return false;
}

std::optional<PendingTaskToolConfirm> find_pending_confirm(std::string_view id) {
  for (auto& entry : read_pending_confirms())
    if (entry.id == id) return std::move(entry);
  return std::nullopt;
}

std::vector<PendingTaskToolConfirm> pending_confirms_except_task(std::span<const PendingTaskToolConfirm> entries,
                                                                 std::string_view task_id) {
  std::vector<PendingTaskToolConfirm> kept;
  for (const auto& entry : entries)
    if (entry.task_id != task_id) kept.push_back(entry);
  return kept;
}

std::size_t remove_task_pending_confirms(std::string_view task_id) {
  const auto entries = read_pending_confirms();
  const auto kept = pending_confirms_except_task(entries, task_id);
  const std::size_t removed = entries.size() - kept.size();
  if (removed == 0) return 0;
  if (auto written = write_pending_confirms(kept); !written) {
    log::warn("ai.tasks", fmt::format("待授权队列落盘失败: {}", written.error().message));
    return 0;
  }
  return removed;
}

std::vector<PendingTaskToolConfirm> list_pending_confirms(std::size_t limit, const base::WallClock& clock) {
  const std::int64_t now = queue_now(clock);
  std::vector<PendingTaskToolConfirm> live;
  for (auto& entry : read_pending_confirms())
    if (pending_confirm_is_live(entry, now)) live.push_back(std::move(entry));
  std::stable_sort(live.begin(), live.end(), [](const PendingTaskToolConfirm& a, const PendingTaskToolConfirm& b) {
    return a.created_at > b.created_at;
  });
  if (live.size() > limit) live.resize(limit);
  return live;
}

bool dismiss_pending_confirm(std::string_view id) {
  const auto lock = hold_queue_lock();
  if (!lock) return false;
  std::error_code ec;
  if (!std::filesystem::exists(pending_confirms_path(), ec)) return false;
  auto file = read_queue_file();
  if (!file) return false;
  auto& kept = file->entries;
  std::erase_if(kept, [&](const PendingTaskToolConfirm& entry) { return entry.id == id; });
  if (kept.size() == file->lines) return false;
  // A rewrite that failed left the entry waiting: that is no dismissal.
  return write_pending_confirms(kept).has_value();
}

}  // namespace zelt::tasks
