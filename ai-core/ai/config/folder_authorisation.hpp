// The folders the agent may work in and the test whether a path lies inside one of them. The
// authorised folders are `authorized_roots` plus `default_workspace` and `project_root`; they are
// kept as canonical path texts and compared by whole path components after symbolic links and
// ".." are resolved, so neither a sibling folder whose name merely begins with a root's name nor
// a path that climbs out of a root with ".." counts as inside. Functions that take a record
// change only the record; they touch the file system only to look at it. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/config/ai_config.hpp"
#include "base/error.hpp"

namespace zelt::config {

// The file system's canonical form of `path` as text, without an extended-length prefix `\\?\`;
// `path` as given when it cannot be canonicalised (it does not exist, for one).
std::string canonical_path_string(const std::filesystem::path& path);

// For a path that may not exist yet: the canonical form of its longest existing ancestor followed
// by the remaining components, with "." and ".." among them resolved by name (they name nothing
// on disk yet). A symbolic link whose target is missing counts as its target, not as a missing
// name, so a dangling link inside a root that points outside it is judged by where it points. A
// path of which no ancestor exists is only normalised by name.
std::filesystem::path canonicalize_allowing_missing(const std::filesystem::path& path);

// Trimmed; empty for blank text; otherwise the canonical text of canonicalize_allowing_missing().
std::string canonical_path_text(std::string_view text);

// False when either text is blank; true when the trimmed texts are equal or name the same place.
bool same_path_text(std::string_view a, std::string_view b);

// True when the two paths are equal component by component ("\" read as "/", nothing on disk
// consulted), or when both resolve on disk (links followed) to the same canonical path; false
// when either cannot be resolved.
bool same_location(const std::filesystem::path& a, const std::filesystem::path& b);

// `project_root` when it names an existing folder, else `default_workspace` when it does.
std::optional<std::filesystem::path> resolve_workspace_root(const AiConfig& config);

// `project_root` as a path, when set.
std::optional<std::filesystem::path> configured_project_root(const AiConfig& config);

// `authorized_roots`, then `default_workspace`, then `project_root`, each taken only when it names
// an existing folder, as canonical paths, without repeats.
std::vector<std::filesystem::path> authorized_roots_list(const AiConfig& config);

// Appends the canonical text of `path` to `authorized_roots`. False when `path` is not an existing
// folder or the text is listed already.
bool add_authorized_root(AiConfig& config, const std::filesystem::path& path);

// Makes `path` the default workspace (canonical text) and authorises it. Error "不是有效目录: PATH"
// when it is not an existing folder.
Result<void> set_default_workspace(AiConfig& config, const std::filesystem::path& path);

// Removes every authorised root that names the same place as `text`, and clears `project_root`
// and `default_workspace` when they do. True when anything changed.
bool remove_authorized_root(AiConfig& config, std::string_view text);

// True when `path` (which may not exist yet) is an authorised folder or lies below one. Without
// any root, `project_root` or else `default_workspace` (when an existing folder) is the root. With
// none at all every path is refused, each refusal logged as WARN under "ai.config".
bool is_path_authorized(const AiConfig& config, const std::filesystem::path& path);

}  // namespace zelt::config
