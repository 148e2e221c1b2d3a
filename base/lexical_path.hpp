// Paths normalised by their text alone: "." components dropped and each ".." taking away the
// component before it, with nothing on disk consulted. Callers differ on a ".." that has nothing
// left to take away (at the start of a relative path, or just below the root): some drop it, the
// checks that must not guess where such a path points refuse it.
#pragma once

#include <filesystem>
#include <optional>

namespace zelt::base {

// What a ".." with nothing before it does.
enum class LeadingParent { Drop, Fail };

// `path` rebuilt from its components: its root kept, "." and empty components (a trailing
// separator) dropped, ".." removing the last component kept so far, every other component
// appended. A ".." with nothing to remove is passed over (Drop) or makes the result nothing
// (Fail). No file-system access; any thread.
std::optional<std::filesystem::path> normalize_path_lexically(const std::filesystem::path& path, LeadingParent mode);

// The Drop form, which never fails: "a/../../b" gives "b", "/../etc" gives "/etc".
std::filesystem::path normalize_path_lexically(const std::filesystem::path& path);

}  // namespace zelt::base
