// The project file a path mentioned in an incoming message most likely means, drawn from a bounded
// listing of the project: the correction of incoming messages offers it when it differs from what
// was written. A listing that was cut short offers nothing, so no correction comes from a partial
// list. Reads the file system only; any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::ingress {

inline constexpr std::size_t kMentionedPathMaxDepth = 8;
inline constexpr std::size_t kMentionedPathMaxFiles = 4000;

// The project's regular files as paths relative to `root` with "/" separators (ill-formed UTF-8
// replaced by U+FFFD, backslashes turned into "/"), walked depth first without following links;
// hidden entries and the folders dist, target, vendor, node_modules, build, venv and __pycache__
// are passed over. None when the walk was incomplete: `root` is not a folder, a folder deeper than
// 8 levels or one that cannot be read was met, or more than 4000 files were found.
std::optional<std::vector<std::string>> list_project_files_for_mentions(const std::filesystem::path& root);

// suggest_path_correction of `mentioned` over the complete listing of `project_root`; none when
// the listing is incomplete. Never fails.
std::optional<std::string> resolve_mentioned_path(std::string_view mentioned, const std::filesystem::path& project_root);

}  // namespace zelt::ingress
