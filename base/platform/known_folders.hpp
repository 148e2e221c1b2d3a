// The user's application-data folders, as the operating system reports them. On Linux the local
// folder is $XDG_DATA_HOME (default ~/.local/share) and the roaming one $XDG_CONFIG_HOME (default
// ~/.config). Both return nothing when neither the variable nor a home folder is known.
#pragma once

#include <filesystem>
#include <optional>
#include <span>

namespace zelt::platform {

std::optional<std::filesystem::path> local_app_data_dir();
std::optional<std::filesystem::path> roaming_app_data_dir();

// The environment variables local_app_data_dir reads (besides the passwd entry, fixed for a
// process): while none of them changes, neither does its answer.
std::span<const char* const> local_app_data_variables();

// The user's profile folder as the system reports it: $HOME when set and not empty, else the home
// folder of the user's passwd entry; nothing when neither is known.
std::optional<std::filesystem::path> user_home_dir();

}  // namespace zelt::platform
