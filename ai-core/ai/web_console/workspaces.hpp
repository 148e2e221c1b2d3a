// The console's view of the folders the agent may work in: the stored and effective roots,
// browsing folders to pick a new root (inside the home folder) or inside the authorised roots,
// and adding or removing a root. All path rules are the configuration's folder authorisation
// (ai/config/folder_authorisation.hpp). Each operation answers a compact JSON text; the changing
// ones load, change and save the configuration under its file lock, so overlapping changes are
// all kept. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelt::web_console {

// {"project_root","default_workspace" (text or null),"authorized_roots","effective_roots",
// "stale_roots"} of the current configuration.
std::string workspaces_json();

// The home folder of browsing: the user's profile folder, else ".".
std::filesystem::path workspace_home_dir();

// Whether `path` lies within the home folder once both are canonicalised (missing tails allowed),
// so ".." and links that lead out of it are refused.
bool is_within_home(const std::filesystem::path& path);

// {"mode","path","parent","entries"} of the folders directly inside `folder` (links and other
// non-folders left out), sorted by their Unicode lower-case names; {"error"} with the system's
// text when it cannot be read. In mode "pick" the parent is given only when within the home.
std::string list_workspace_dir(const std::filesystem::path& folder, std::string_view mode);

// Browsing in mode "authorized" (exactly that text): the effective roots for an empty path, else
// an authorised folder ("路径不在授权目录内" otherwise). Any other mode browses the home folder
// ("只能浏览用户主目录及其子目录", "不是有效目录").
std::string browse_workspace_dirs(std::optional<std::string_view> path, std::string_view mode);

// Authorises the body's `path` (an existing folder), making it the default workspace when
// `set_default` is true and the project root when `set_active` is true; {"ok":true,
// "project_root","default_workspace","authorized_roots"} of the saved configuration, or
// {"ok":false,"error"}.
std::string authorize_workspace(std::string_view body);

// Removes the stored root that names the body's `path` (by its stored text, its canonical text or
// the path as sent), clearing `project_root` and `default_workspace` when they name it; the same
// replies as authorize_workspace.
std::string revoke_workspace(std::string_view body);

}  // namespace zelt::web_console
