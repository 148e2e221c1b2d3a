// The write guard: before a tool writes, whether the write may go where it wants. Three rules no
// permission mode, grant or approval lifts: the project permission scope files are the user's
// alone (a shell command that even names them is refused); credential folders under the home
// folder, and any the user lists, are never written; a write outside the project goes ahead only
// when the call explains it in the arguments `why_outside`, `what_changes` and `rollback` (a
// comment in the command text does not count). A refusal is the message the caller returns as the
// tool's result. Paths are POSIX paths: one beginning with "/" is absolute. Pure reads of the
// environment (home folder, data directory); nothing logged; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/config/external_write_guard_settings.hpp"

namespace zelt::permissions {

enum class WritePathClass { Inside, Outside, Credential };

// `path` with a leading "~" (alone, or followed by "/" or "\"), "${HOME}/" or "$HOME/" replaced by
// the home folder (further separators after the prefix skipped, so the result stays under it);
// unchanged when the home folder is unknown or no prefix matches.
std::string expand_home_path(std::string_view path);

// A configured folder entry: trimmed; "~", "~/rest" and "~" followed by separators and a rest are
// taken from the home folder; an absolute text as is; a relative one joined to the home folder
// (not to the project). Nothing for a blank entry or an unknown home folder. Normalised.
std::optional<std::filesystem::path> resolve_user_path(std::string_view text);

// `path` rebuilt by name: the root kept, "." dropped, ".." removing the last component when there
// is one and kept otherwise. Nothing on disk is consulted.
std::filesystem::path normalize_guard_path(const std::filesystem::path& path);

// The text of one component of a path as the guard compares it: the root directory as a single
// backslash, a prefix, ".", ".." and names as written, ill-formed UTF-8 replaced by U+FFFD.
std::string path_component_text(const std::filesystem::path& component);

// Whether `path` (home prefix expanded, absolute) lies in a built-in credential folder of the
// home folder: .ssh, .gnupg, .aws, .kube, .docker, .netrc, .config/gh, .config/gcloud.
bool is_in_credentials_dir(std::string_view path);

// Whether the normalised `path` lies in one of the settings' `credential_paths`.
bool is_in_configured_credential_paths(std::string_view path, const config::ExternalWriteGuardSettings* settings);

// A `worklog.md` in a `.zelt-agent` folder (not under its `secrets`) or under the data
// directory's `ai` folder.
bool is_worklog_target(std::string_view path);

// The class of a write to `path` (relative ones joined to the project root when there is one).
// Without a project root a path that is absolute once its home prefix is expanded counts as
// outside.
WritePathClass classify_write_path(std::string_view path, const std::optional<std::filesystem::path>& project_root,
                                   const config::ExternalWriteGuardSettings* settings);

// Nothing when `args` has all three explanation arguments as texts that are not blank; otherwise
// the refusal listing the descriptions of the missing ones.
std::optional<std::string> missing_outside_explanation(const nlohmann::json& args);

// The guard of one file path written by a tool; nothing when the write may go ahead.
std::optional<std::string> check_file_write_target(std::string_view path,
                                                   const std::optional<std::filesystem::path>& project_root,
                                                   const config::ExternalWriteGuardSettings* settings,
                                                   const nlohmann::json& args);

// The guard of a shell command's writes (the `command` argument of the shell tools); nothing
// when the command may run.
std::optional<std::string> guard_shell_write(std::string_view command,
                                             const std::optional<std::filesystem::path>& project_root,
                                             const nlohmann::json& args,
                                             const config::ExternalWriteGuardSettings* settings);

}  // namespace zelt::permissions
