// Two steps of installing a tool plugin: the plugin id an address names when no name was given,
// and the clean-up of a half-installed plugin folder when a step fails.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zelt::mcp {

// The id of a plugin downloaded from `url`: the part after the last "/" (the whole address when it
// has none, empty when it ends with "/"), without trailing ".toml" and then without trailing
// ".zip" (each removed as often as it ends the part), every character other than an ASCII letter,
// digit, "_" or "-" turned into one "-". May be empty: the installer refuses an empty id. Pure.
std::string plugin_id_from_url(std::string_view url);

// Removes `folder` with everything in it, ignoring any failure of the removal, and answers the
// text of the installation step's `failure`.
std::string remove_dir_on_error(const std::filesystem::path& folder, const Error& failure);

}  // namespace zelt::mcp
