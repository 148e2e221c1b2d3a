// File helpers for what holds secrets: key files, the vault, its archive and exports. New
// folders get mode 0700 and new files mode 0600, whatever the umask, so that other users of the
// machine cannot read them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zelt::secret_guard {

// Creates `folder` and its missing parents, each new one with mode 0700. Errors carry the
// operating system's message.
Result<void> create_private_folders(const std::filesystem::path& folder);

// The whole file as bytes; nothing when it does not exist. Other failures carry the operating
// system's message.
Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path);

// What `create_new_private_file` found.
enum class CreateOutcome { Created, AlreadyExists };

// Creates `path` with `bytes` (mode 0600, flushed to disk; a flush failure is ignored) unless a
// file is there already, which gives AlreadyExists and writes nothing. The file appears whole:
// another process sees either no file or all of `bytes`. `write_error` is set when writing the
// bytes failed, as against creating the file.
Result<CreateOutcome> create_new_private_file(const std::filesystem::path& path,
                                              std::string_view bytes, bool* write_error = nullptr);

// `base::atomic_write_owner_only`: the file gets mode 0600, new folders 0700.
Result<void> write_private_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zelt::secret_guard
