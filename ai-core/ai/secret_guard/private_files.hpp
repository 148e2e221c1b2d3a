// Creating a file that holds a secret exactly once: key files whose first content must win when
// two processes race to make them. New files get mode 0600 whatever the umask, in a folder only
// the owner may enter. Folders, whole-file reads and atomic replacement come from base
// (private_folders.hpp, file_bytes.hpp, atomic_write.hpp).
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace zelt::secret_guard {

// What `create_new_private_file` found.
enum class CreateOutcome { Created, AlreadyExists };

// Creates `path` with `bytes` (mode 0600, flushed to disk; a flush failure is ignored) unless a
// file is there already, which gives AlreadyExists and writes nothing. The file appears whole:
// another process sees either no file or all of `bytes`. The folder is made private first, and
// staging files left by a killed creator of the same file are removed. `write_error` is set when
// writing the bytes failed, as against creating the file.
Result<CreateOutcome> create_new_private_file(const std::filesystem::path& path,
                                              std::string_view bytes, bool* write_error = nullptr);

}  // namespace zelt::secret_guard
