// Steps of installing a tool plugin: the plugin id an address names when no name was given, the
// staging folder an install fills before it becomes the plugin's folder, whether a plugin folder
// is installed, and the clean-up of what failed or killed installs left.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/file_lock.hpp"

namespace zelt::mcp {

// The id of a plugin downloaded from `url`: the part after the last "/" (the whole address when it
// has none, empty when it ends with "/"), without trailing ".toml" and then without trailing
// ".zip" (each removed as often as it ends the part), every character other than an ASCII letter,
// digit, "_" or "-" turned into one "-". May be empty: the installer refuses an empty id. Pure.
std::string plugin_id_from_url(std::string_view url);

// Removes `folder` with everything in it, ignoring any failure of the removal, and answers the
// text of the installation step's `failure`.
std::string remove_dir_on_error(const std::filesystem::path& folder, const Error& failure);

// Whether the plugin folder `target` counts as installed: something is at the path and it is not a
// folder without a readable `plugin.toml` (what an install killed before its manifest was written
// leaves; an install replaces such a folder).
bool is_plugin_installed_at(const std::filesystem::path& target);

// The folder an install fills before it becomes a plugin folder: ".tmp-{id}-{uuid}" in the plugin
// tools folder, so nothing half-written ever stands at the plugin's own path. While it lives it
// holds a shared lock on `<data>/ai/plugins/.tools-staging.lock`, by which a clean-up knows that
// no live install is filling a staging folder (the lock goes with a killed process). Dropped
// without having been placed, it is removed with all its content. Blocking; any thread.
class PluginStaging {
 public:
  // Clears the leftovers of earlier installs (remove_plugin_install_leftovers), then makes the
  // folder with its missing parents. The error's text on failure.
  static std::expected<PluginStaging, std::string> create(std::string_view id);

  PluginStaging(PluginStaging&& other) noexcept;
  PluginStaging& operator=(PluginStaging&&) = delete;
  ~PluginStaging();

  const std::filesystem::path& path() const { return path_; }

  // What placing the staging folder came to.
  enum class Placed { Done, AlreadyInstalled };
  // Renames the staging folder to `target`, never over an installed plugin: AlreadyInstalled when
  // one stands there (another install of the id got there first; the staging folder then goes
  // when this object does). A folder there that is not installed (is_plugin_installed_at) is moved
  // aside and removed first. The rename's error text on failure.
  std::expected<Placed, std::string> place(const std::filesystem::path& target);

 private:
  PluginStaging(base::FileLock lock, std::filesystem::path path) : lock_(std::move(lock)), path_(std::move(path)) {}

  base::FileLock lock_;
  std::filesystem::path path_;  // empty once placed or moved from
};

// Clears what killed installs left in the plugin tools folder: the staging folders (".tmp-*") when
// no live install holds the staging lock, or else those last changed longer than `bound` ago; and
// the temporary files of a manifest's atomic write inside the plugin folders. Never fails.
void remove_plugin_install_leftovers(std::chrono::seconds bound = std::chrono::hours(1));

}  // namespace zelt::mcp
