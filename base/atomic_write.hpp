// Atomic file replacement: readers of a target see its old or its new content, never a mix, and a
// failed write never destroys the previous content.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/error.hpp"

namespace zelt::base {

// Writes `bytes` to `target` through a temporary file ".<name>.<pid>.<n>.tmp" beside it, flushed to
// stable storage, then renamed over the target. When that rename fails on an existing target, the
// target is first moved to a backup name ".<name>.<pid>.<n>.old" and restored if the second rename
// fails too. Missing parent folders are created. A successful write leaves neither the temporary
// nor the backup file behind. A replaced file keeps its permission bits; a new one gets the
// umask's. A folder at `target` is never moved aside. Errors carry the operating system's message. Concurrent writers of
// one target are not serialised: the last successful rename wins. Any thread.
Result<void> atomic_write(const std::filesystem::path& target, std::string_view bytes);

// The same for a byte buffer.
Result<void> atomic_write_bytes(const std::filesystem::path& target,
                                std::span<const std::uint8_t> bytes);

// The same for a text, written as its UTF-8 bytes.
Result<void> atomic_write_str(const std::filesystem::path& target, std::string_view text);

// The same, for files that hold keys, tokens or other secrets: the file gets mode 0600 and the
// parent folders it has to create get mode 0700, whatever the umask.
Result<void> atomic_write_owner_only(const std::filesystem::path& target, std::string_view bytes);

// The temporary (".tmp") or backup (".old") name for `target`, in its folder, with a fresh value
// of the process-wide write counter. Exposed for tests and for callers that stage files the same way.
std::filesystem::path atomic_write_temp_path(const std::filesystem::path& target,
                                             std::string_view suffix);

}  // namespace zelt::base
