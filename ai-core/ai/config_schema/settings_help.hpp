// The settings help catalogue behind the agent tool that answers questions about settings: one
// entry per setting with its section, when it must be filled in, where its default is read, an
// example, hints, whether it is a secret or an expert setting, and the message id of its help
// text. It holds a fixed table of 202 entries and a generated entry for every flat key of a
// recognised form group of the settings schema that the fixed table does not cover.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zelt::config_schema {

// The twenty sections of the catalogue, in display order. Sixteen name a form group of the schema.
enum class SettingsGroup {
  Model,
  Network,
  Auth,
  Browser,
  Channels,
  AutomationHook,
  SecretGuard,
  ChannelsExtra,
  Search,
  Memory,
  Task,
  Permissions,
  SelfEvolution,
  Agents,
  Skills,
  Email,
  Gateway,
  Report,
  ApiProfiles,
  ModelTuning,
};

// The name the tool shows and searches ("Model", "Network and remote access", ...).
std::string_view group_display_name(SettingsGroup group);

// The group whose form-group id is exactly `id` ("model_basic", ...), or nothing.
std::optional<SettingsGroup> group_from_id(std::string_view id);

// Where the default value of a setting is read.
struct ConfigPath {
  // A dotted path in the JSON form of the default configuration.
  std::string path;
  bool operator==(const ConfigPath&) const = default;
};
struct ApiProfilePath {
  // A dotted path in the JSON form of a new API profile.
  std::string path;
  bool operator==(const ApiProfilePath&) const = default;
};
// At the key's binding in the schema's `x-binds` (else the key itself), in the default configuration.
struct BoundKey {
  bool operator==(const BoundKey&) const = default;
};
struct NoDefault {
  bool operator==(const NoDefault&) const = default;
};
using SettingValueSource = std::variant<ConfigPath, ApiProfilePath, BoundKey, NoDefault>;

// When a setting must be filled in.
struct Always {
  bool operator==(const Always&) const = default;
};
struct Optional {
  bool operator==(const Optional&) const = default;
};
// When the switch `key` is on.
struct WhenTrue {
  std::string key;
  bool operator==(const WhenTrue&) const = default;
};
// When the setting `key` has a value.
struct WhenSet {
  std::string key;
  bool operator==(const WhenSet&) const = default;
};
struct WhenNonLoopback {
  bool operator==(const WhenNonLoopback&) const = default;
};
using SettingRequirement = std::variant<Always, Optional, WhenTrue, WhenSet, WhenNonLoopback>;

// "always", "optional", "when KEY=true", "when KEY is set", "when listening on a non-loopback address".
std::string requirement_text(const SettingRequirement& requirement);

struct SettingsHelpEntry {
  // A flat key, "api_profile." and a profile member, or an area word, "_" and a member of a list
  // entry (`agent_soul_tone`, `mcp_server_command`).
  std::string key;
  SettingValueSource value_source = NoDefault{};
  SettingRequirement requirement = Optional{};
  // The id of the help text in the message catalogues.
  std::string help_message_id;
  std::vector<std::string> recommended;
  std::optional<std::string> example;
  std::optional<std::string> where_to_get;
  // The day the entry's facts were last confirmed, "YYYY-MM-DD".
  std::string last_verified;
  // Tools must never read or echo the value.
  bool secret = false;
  // An expert setting.
  bool advanced = false;
  SettingsGroup group = SettingsGroup::Model;

  bool operator==(const SettingsHelpEntry&) const = default;
};

// The catalogue for an annotated settings schema: the fixed entries, then one generated entry per
// string of the `fields` of each `x-groups` element whose `id` is a known group id, in order,
// skipping keys already present; the secret flag comes from `x-secrets`. Malformed or missing
// annotations only mean fewer generated entries. Pure.
std::vector<SettingsHelpEntry> build_settings_help_catalogue(const nlohmann::json& annotated_schema);

// The process-wide catalogue for the settings schema, built on first use (concurrent first users
// wait) and read-only afterwards.
const std::vector<SettingsHelpEntry>& settings_help_catalogue();

// The first entry with exactly `key`, or nullptr.
const SettingsHelpEntry* find_settings_help(const std::vector<SettingsHelpEntry>& catalogue, std::string_view key);
const SettingsHelpEntry* find_settings_help(std::string_view key);

// The default value of `key` as text: nothing when the key has no entry or the entry has no
// default; "" when the path is missing; a string without quotes; a number or boolean as its JSON
// text; a list or object as compact JSON. Read from the default configuration and a new API
// profile, each written as JSON once per process.
std::optional<std::string> setting_default_display(std::string_view key);

// The number of entries of each group, by display name.
std::map<std::string, std::size_t> count_entries_by_group(const std::vector<SettingsHelpEntry>& catalogue);

// The section summary: one object {`group`, `fields`} per display name, in ascending byte order
// of the names.
nlohmann::json settings_section_summary(const std::map<std::string, std::size_t>& counts);

}  // namespace zelt::config_schema
