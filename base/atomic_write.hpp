// Atomic file replacement: readers of a target see its old or its new content, never a mix, and a
// failed write never destroys the previous content.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/error.hpp"

namespace zelt::base {

// Writes `bytes` to `target` through a temporary file ".<name>.<pid>.<n>.tmp" beside it, flushed to
// stable storage, then renamed over the target. When that rename fails on an existing target, the
// target is first moved to a backup name ".<name>.<pid>.<n>.old" and restored if the second rename
// fails too. Missing parent folders are created with mode 0700. A successful write leaves neither
// the temporary nor the backup file behind, and the folder's entries are flushed after the rename.
// Staging files of the same target, and temporary files of the folder's other files, left by a
// process that no longer runs (a killed writer) are removed first (remove_stale_staging_files). A replaced file keeps its permission bits; a new one
// gets the umask's. A folder at `target` is never moved aside. Errors carry the operating system's
// message. Concurrent writers of one target are not serialised: the last successful rename wins.
// Any thread.
Result<void> atomic_write(const std::filesystem::path& target, std::string_view bytes);

// The same for a byte buffer.
Result<void> atomic_write_bytes(const std::filesystem::path& target,
                                std::span<const std::uint8_t> bytes);

// The same for a text, written as its UTF-8 bytes.
Result<void> atomic_write_str(const std::filesystem::path& target, std::string_view text);

// The same, for files that hold keys, tokens or other secrets: the file gets mode 0600, whatever
// the umask, and an existing parent folder that others could enter is made private first.
Result<void> atomic_write_owner_only(const std::filesystem::path& target, std::string_view bytes);

// The temporary (".tmp") or backup (".old") name for `target`, in its folder, with a fresh value
// of the process-wide write counter. Exposed for tests and for callers that stage files the same way.
std::filesystem::path atomic_write_temp_path(const std::filesystem::path& target,
                                             std::string_view suffix);

// For a process about to end with threads still running: waits, up to `limit`, for the atomic
// writes under way to finish, and holds every later one back before it makes its temporary file,
// so that an exit does not cut a write off between its temporary file and its rename. Call it
// last, just before the process ends: a write on the calling thread afterwards would wait for ever.
void settle_atomic_writes(std::chrono::milliseconds limit);

// Removes the staging files of `target` (".<name>.<pid>.<n>" with ".tmp", ".new" or ".old",
// as atomic_write_temp_path makes them), and the temporary files (".tmp", ".new") of any other
// name in its folder, whose process no longer exists. A backup (".old") of `target` stays while
// `target` is missing: it then holds the only copy of the old content; another name's backup stays. Files of running
// processes, this one included, are never touched. Never fails; any thread.
void remove_stale_staging_files(const std::filesystem::path& target);

// Flushes the entry list of the folder holding `file` to stable storage, after a rename or link
// into it. Best effort.
void sync_folder_of(const std::filesystem::path& file);

}  // namespace zelt::base
