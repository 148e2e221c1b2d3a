// How long-term tool grants are kept: `tool_grants.json` in the data directory's `ai` folder, the
// process-wide in-memory copy reloaded whenever the file changed on disk, the save that refuses
// to overwrite a file of unknown version, the cross-process lock file and the append-only audit
// log. Every grant operation (tool_grants.hpp) runs inside with_grant_lock(). Log lines go to
// `ai.tool_grant` at WARN.
//
// Unlike the other shared files, `tool_grants.json.lock` is waited for (grant changes from two
// processes must both land); the wait is bounded by kToolGrantLockWait, after which the operation
// goes on without the file lock, as it does when the lock file cannot be opened.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "ai/permissions/tool_grant.hpp"
#include "base/error.hpp"
#include "base/file_stamp.hpp"

namespace zelt::permissions {

// `<data dir>/ai/tool_grants.json`, its lock `tool_grants.json.lock`, the copy of the last file that
// failed to parse `tool_grants.json.corrupt.bak`, and the audit log `tool_grants_audit.jsonl`.
std::filesystem::path tool_grants_path();
std::filesystem::path tool_grants_lock_path();
std::filesystem::path tool_grants_backup_path();
std::filesystem::path tool_grants_audit_path();

// The longest wait for the lock file before an operation runs without it.
inline constexpr std::chrono::milliseconds kToolGrantLockWait{10'000};

// The process-wide copy of the file. Only reached inside with_grant_lock().
struct ToolGrantStore {
  // By canonical tool name.
  std::map<std::string, ToolGrant> grants;
  // The file as seen at the last load or save; none when unknown.
  std::optional<base::FileStamp> modified;
  // The last load met an unknown version: every save is refused.
  bool read_only = false;
  // The file this copy belongs to; a change of data directory starts afresh.
  std::filesystem::path file;
};

// Brings `store` up to date with the file: nothing when the file is unchanged since the last load
// or save; otherwise the grants are rebuilt under their canonical names, or emptied (and logged)
// when the file is unreadable, unparsable (a copy then goes to the backup path) or of an unknown
// version (then `read_only`). Never fails.
void load_tool_grants(ToolGrantStore& store);

// Writes the store's grants as a version 1 file, atomically, and records the new file's stamp so
// the process does not reload its own write. Errors: "工具授权文件版本未知，只读；拒绝写入" (read
// only, file untouched), "序列化失败: {}", "创建目录失败: {}", or the atomic write's error.
Result<void> save_tool_grants(ToolGrantStore& store);

// save_tool_grants(); when it fails, the grants go back to `previous`, so a change the file did
// not take is not in force either (the stamp did not move, so no reload would undo it).
Result<void> save_tool_grants_or_roll_back(ToolGrantStore& store, std::map<std::string, ToolGrant> previous);

// Appends one audit line (keys in byte order, compact) for `event` ("created", "reviewed",
// "revoked", "expiry_changed") on `grant`, with `old_fingerprint` for "reviewed", written at `ts`
// seconds. Failures are logged, never returned. The note is not written.
void append_tool_grant_audit(std::string_view event, const ToolGrant& grant,
                             std::optional<std::string_view> old_fingerprint, std::uint64_t ts);

// The common frame of every grant operation: takes the lock file (waiting at most
// kToolGrantLockWait), then the store's mutex, reloads, runs `operation` on the store and
// releases both in reverse order. Any thread; operations of all threads and processes are
// applied one after another.
void with_grant_lock_frame(const std::function<void(ToolGrantStore&)>& operation);

template <class Operation>
auto with_grant_lock(Operation&& operation) -> std::invoke_result_t<Operation&, ToolGrantStore&> {
  using R = std::invoke_result_t<Operation&, ToolGrantStore&>;
  if constexpr (std::is_void_v<R>) {
    with_grant_lock_frame([&](ToolGrantStore& store) { operation(store); });
  } else {
    std::optional<R> result;
    with_grant_lock_frame([&](ToolGrantStore& store) { result.emplace(operation(store)); });
    return std::move(*result);
  }
}

}  // namespace zelt::permissions
