// The manifest of an installed tool plugin: `plugin.toml` in the plugin's folder. This file gives
// the record and its readers; the plugin subsystem decides what the values mean (the tool's name
// and description, the command line built from `command_template`, the parameter schema taken
// from `parameters` or `parameters_json`, the signature check).
//
// Keys the record does not know are skipped, whatever they hold.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/record/record.hpp"
#include "base/record/toml_reader.hpp"

namespace zelt::mcp {

inline constexpr std::string_view kPluginManifestFile = "plugin.toml";

struct PluginManifest {
  std::string name;
  std::string description;
  std::string command_template;
  std::string version;
  std::string publisher;
  // Any TOML value, as a JSON value: a table becomes an object, an array an array, a date-time an
  // object with the one member "$__toml_private_datetime"; infinities and NaN become null.
  std::optional<nlohmann::json> parameters;
  // A JSON text, not parsed here.
  std::optional<std::string> parameters_json;
  std::optional<std::string> signature;

  bool operator==(const PluginManifest&) const = default;
};
constexpr auto record_fields(record::of<PluginManifest>) {
  return record::describe<PluginManifest>("PluginManifest",
      record::field("name", &PluginManifest::name),
      record::field("description", &PluginManifest::description),
      record::field("command_template", &PluginManifest::command_template),
      record::field("version", &PluginManifest::version, record::default_value),
      record::field("publisher", &PluginManifest::publisher, record::default_value),
      record::field("parameters", &PluginManifest::parameters),
      record::field("parameters_json", &PluginManifest::parameters_json),
      record::field("signature", &PluginManifest::signature));
}

// Reads the manifest's root table.
std::expected<PluginManifest, record::TomlReadError> plugin_manifest_from_toml(const record::TomlValue& root);

// Reads a manifest's text; errors carry the text for their report.
std::expected<PluginManifest, record::TomlReadError> read_plugin_manifest(std::string_view text);

// Reads `plugin.toml` in `plugin_folder`; nullopt when the folder holds none.
std::expected<std::optional<PluginManifest>, record::TomlReadError> load_plugin_manifest(const std::filesystem::path& plugin_folder);

}  // namespace zelt::mcp
