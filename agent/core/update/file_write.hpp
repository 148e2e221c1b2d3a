// One whole-file write for the update code's markers, patched packages and unpacked entries.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace zelt::core {

// Creates or truncates `path` and writes `bytes` completely in one go; a failure is the system
// error text. Not atomic: for files whose last complete write wins, or that land in a fresh folder.
Result<void> write_whole_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zelt::core
