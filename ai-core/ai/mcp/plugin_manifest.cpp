#include "ai/mcp/plugin_manifest.hpp"

namespace zelt::mcp {

std::expected<PluginManifest, record::TomlReadError> plugin_manifest_from_toml(const record::TomlValue& root) {
  return record::from_toml<PluginManifest>(root);
}

std::expected<PluginManifest, record::TomlReadError> read_plugin_manifest(std::string_view text) {
  return record::read_toml_record<PluginManifest>(text);
}

std::expected<std::optional<PluginManifest>, record::TomlReadError> load_plugin_manifest(const std::filesystem::path& plugin_folder) {
  return record::read_toml_file<PluginManifest>(plugin_folder / kPluginManifestFile);
}

}  // namespace zelt::mcp
