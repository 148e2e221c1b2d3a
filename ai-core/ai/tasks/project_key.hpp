// The key that names a project in the data directory's per-project records (checkpoints,
// verification runs, the Permission Auto file, the permission audit). Its rule must not change:
// the keys already written would stop matching.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zelt::tasks {

// "no-project" without a root; else "p-" and the first 8 lower-case hexadecimal digits of the
// SHA-256 of the root's absolute path text (the current folder prepended to a relative path, "."
// and ".." folded by name, no link followed; the path as given when it cannot be made absolute).
// Always 10 characters with a root. Any thread.
std::string project_key(const std::optional<std::filesystem::path>& project_root);

}  // namespace zelt::tasks
