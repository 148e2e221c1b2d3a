// Reading a whole file into memory, the one way every reader of small state and text files does it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace zelt::base {

// The whole content of `path` as bytes; nothing when no file is there (nothing of that name, or a
// file where a folder of the path should be). A folder at `path` and other failures give an error
// with the operating system's message. Any thread.
Result<std::optional<std::string>> read_file_bytes(const std::filesystem::path& path);

// The entry's path when it names an existing regular file (a link to one counts); none for a
// folder, anything else, or an entry whose kind cannot be read. Keeps only the files of a listing.
std::optional<std::filesystem::path> regular_files_only(const std::filesystem::directory_entry& entry);

}  // namespace zelt::base
