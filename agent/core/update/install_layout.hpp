// Where self-update keeps program versions and the markers of the update flow: the update state
// folder in the data directory (the agent's own version store, `current`, `pending.json`, health
// records, cached packages) and, when an outside launcher installed the product, the install
// layout under the install root (`versions/`, `current.txt`, `previous.txt`). Markers are plain
// files, read anew by every call; no locks. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/core/update/update_manifest.hpp"
#include "base/error.hpp"

namespace zelt::core {

// The launcher of the install layout, a program outside this system.
inline constexpr std::string_view kInstallLauncherName = "pelora-zelt-launcher";

// True when `file_name`, ASCII lower-cased and without one trailing ".exe", is "zelt-agent" or
// "zelt-agent-panel".
bool is_agent_executable_name(std::string_view file_name);

// The agent identity of the running program: `is_agent_executable_name` of its file name; false
// when the running executable cannot be determined.
bool is_agent_executable();

// The data directory's "update", with a last level "zelt-agent" under the agent identity.
// Creates nothing.
std::filesystem::path update_state_dir();

// `update_state_dir`/versions. Creates nothing.
std::filesystem::path versions_dir();

// PELORA_INSTALL_ROOT trimmed when it is set to text that is not blank; else "PeloraZelt" in the
// local application-data folder; nothing when that folder is unknown.
std::optional<std::filesystem::path> install_root();

// No agent identity, an install root, and `install.json` and the launcher in it as regular files.
bool install_layout_active();

// The names of the version directories of the agent's store (not `current`, not files), sorted
// byte-wise (1.10.0 before 1.9.0). An unreadable store lists as empty.
std::vector<std::string> list_installed_versions();

// Points `current` at `dir`, which must be an existing directory directly inside `versions_dir`
// (compared as paths): "版本目录不存在: {}" or "版本目录不在版本库中: {}" otherwise. Writes the path
// as given; an I/O failure is the system error text.
Result<void> set_current_version(const std::filesystem::path& dir);

// The directory `current` names (trimmed) when it exists; else nothing.
std::optional<std::filesystem::path> read_current_version();

// The current version directory joined with the running executable's file name, when that is a
// regular file; else nothing.
std::optional<std::filesystem::path> current_version_executable();

// A manifest version before anything is staged: trimmed, not empty, "." or "..", only ASCII
// letters, digits, '-', '.' and '_'. Else `Manifest` "非法版本号: {}" with the untrimmed text quoted.
UpdateResult<void> validate_version_name(std::string_view version);

// A directory entry that the clean-up may treat as a version: not empty, not starting with '.',
// only ASCII letters, digits, '-', '.' and '_' (no trimming).
bool is_version_dir_name(std::string_view name);

// Writes `pending.json` ({"marked_at_unix":…,"version":…}) after deleting `launch-state.json`;
// creates the update state folder. An I/O failure is the system error text.
Result<void> mark_update_pending(std::string_view version);

// Deletes `pending.json`; failures ignored.
void clear_update_pending();

// The `version` string of `pending.json`; nothing when the file is missing or malformed.
std::optional<std::string> read_pending_version();

}  // namespace zelt::core
