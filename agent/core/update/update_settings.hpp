// The user's self-update and usage-report choices with the bookkeeping of the update check, in one
// small JSON file of the data directory shared by the agent and the desktop panel (the last
// complete save wins; saves are atomic).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::core {

struct UpdateSettings {
  bool enabled = true;
  bool check_on_startup = true;
  std::uint32_t check_interval_hours = 24;
  std::string manifest_url;  // the record default address when missing (`default_manifest_url`)
  std::string channel = "stable";
  std::optional<std::string> dismissed_version;
  std::optional<std::string> highest_version;  // anti-downgrade memory of the update check
  std::optional<std::uint64_t> last_sequence;  // anti-replay memory of the update check
  std::string install_id;
  bool auto_apply = true;
  bool telemetry_enabled = true;
  bool telemetry_profile_sent = false;
  bool operator==(const UpdateSettings&) const = default;
};

std::string default_manifest_url();

constexpr auto record_fields(record::of<UpdateSettings>) {
  using R = UpdateSettings;
  return record::describe<R>(
      "UpdateSettings", record::defaults, record::field("enabled", &R::enabled),
      record::field("check_on_startup", &R::check_on_startup),
      record::field("check_interval_hours", &R::check_interval_hours),
      record::field("manifest_url", &R::manifest_url, record::default_with([] { return default_manifest_url(); })),
      record::field("channel", &R::channel), record::field("dismissed_version", &R::dismissed_version),
      record::field("highest_version", &R::highest_version, record::skip_if_none),
      record::field("last_sequence", &R::last_sequence, record::skip_if_none),
      record::field("install_id", &R::install_id), record::field("auto_apply", &R::auto_apply),
      record::field("telemetry_enabled", &R::telemetry_enabled),
      record::field("telemetry_profile_sent", &R::telemetry_profile_sent));
}

// The record's defaults, `manifest_url` the record default address.
UpdateSettings default_update_settings();

// The address that every load puts in place of an empty or retired one; empty when the build
// names no update host.
std::string agent_default_manifest_url();

// `zelt-agent-update.json` in the data directory under the agent identity, else `update.json`.
std::filesystem::path update_settings_path();

// The agent default when `address`, trimmed, is one of the retired manifest addresses of the
// update service `host`; else nothing. The one-argument form uses the build's host.
std::optional<std::string> migrate_manifest_url(std::string_view address, std::string_view host);
std::optional<std::string> migrate_manifest_url(std::string_view address);

// Loads the settings; never fails. Moves an older `update.json` once, puts the agent default in
// place of an empty or retired address, applies PELORA_UPDATE_MANIFEST_URL (only when it passes
// `validate_update_url`; a WARN either way), and gives a blank `install_id` a new UUID; the
// record is saved when an address or the id was replaced. An unreadable file is copied aside as
// "<file>.corrupt.bak" before the defaults replace it.
UpdateSettings load_update_settings();

// Writes the whole record (indented, declaration order, no final line break) atomically; the
// folder is made first (its failure ignored). Gives the write error.
Result<void> save_update_settings(const UpdateSettings& settings);

}  // namespace zelt::core
