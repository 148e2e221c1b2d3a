// The update commands that the dispatch runs itself: `update set-manifest` stores a checked
// manifest address in the update settings, `update status` shows the settings, and `self-update`
// installs a build that the user names by address and digest.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "agent/core/update/update_settings.hpp"
#include "base/error.hpp"

namespace zelt::cli {

// Checks `url` with `validate_update_url` (its message is the error, nothing read or written),
// stores it as given in the settings (a save failure is not reported) and prints
// "✓ 更新清单已设置: {}" and "  配置: {}".
Result<void> run_update_set_manifest(std::string_view url);

// The lines of `update status`: the file, then `enabled`, `check_on_startup`,
// `check_interval_hours`, `channel`, `manifest_url` and, when recorded, `dismissed_version`.
std::string update_status_text(const core::UpdateSettings& settings, const std::filesystem::path& file);

// Loads the settings and prints `update_status_text`.
Result<void> run_update_status();

// `self-update`: downloads `url` (checked with `validate_update_url`) into a private temporary
// file, checks it against `sha256`, stores it as versions/v-<first 12 characters>/zelt-agent and
// makes it current; unless `download_only`, backs up the running program, puts the new one in its
// place (written beside it and renamed over it) and restarts a running background server.
Result<void> run_self_update(std::string_view url, std::string_view sha256, bool download_only);

}  // namespace zelt::cli
