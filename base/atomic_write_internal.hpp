// The replacement step of atomic writes with its rename operation as a parameter, so tests can
// make a rename fail the way a held file makes it fail on other platforms. Not for general use.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "base/error.hpp"

namespace zelt::base::detail {

// Renames `from` to `to`, replacing `to`; returns 0 or the errno value.
using RenameFn = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;

int posix_rename(const std::filesystem::path& from, const std::filesystem::path& to);

// Puts the finished temporary file `temp` in place of `target` (through a backup name when the
// direct rename fails on an existing target). Does not remove `temp` on failure.
Result<void> replace_with(const std::filesystem::path& temp, const std::filesystem::path& target,
                          const RenameFn& rename);

// `atomic_write` with the given rename operation.
Result<void> atomic_write_with(const std::filesystem::path& target, std::string_view bytes,
                               const RenameFn& rename);

}  // namespace zelt::base::detail
