// Outside text that becomes a file or folder name (conversation ids, task ids, workflow names,
// candidate ids) passes `checked_path_component` where the path is built; "inside a root" is
// decided on normalised whole components, never on a text prefix.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zelt::base {

// `text` unchanged when it can stand as one path component: not empty, not "." or "..", and
// free of "/", "\", NUL and control characters (U+0000 to U+001F, U+007F, U+0080 to U+009F).
// Text that is not valid UTF-8 is refused too. The error says which rule was broken.
Result<std::string> checked_path_component(std::string_view text);

// The first `max_chars` characters of `text`, each that is not an ASCII letter or digit, "-", "."
// or "_" replaced by one "_" (a byte sequence that is no UTF-8 counts as one character): a part of
// a file name made readably from outside text. It never holds a separator, but it may be empty
// or "." or "..", so a caller adds a fixed part of its own before it names a file with it.
std::string portable_name_chars(std::string_view text, std::size_t max_chars = std::string_view::npos);

// `root` joined with the checked `name`.
Result<std::filesystem::path> child_path(const std::filesystem::path& root, std::string_view name);

// True when the components of `path` begin with every component of `prefix`, compared exactly and
// without touching the disk or the working folder (a relative path never begins with an absolute
// one). Both should be lexically normal; a trailing separator counts as an empty last component.
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& prefix);

// True when `path` is `root` or lies below it. Both are made absolute (against the working
// folder) and normalised lexically, ".." resolved, and compared component by component, so
// "/data/ab" is not inside "/data/a". Symbolic links are not followed.
bool is_inside_root(const std::filesystem::path& path, const std::filesystem::path& root);

// The same after resolving symbolic links of the parts of both paths that exist, for checks
// against files an outside party may have linked elsewhere.
bool is_inside_root_on_disk(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace zelt::base
