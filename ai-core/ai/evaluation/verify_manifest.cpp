#include "ai/evaluation/verify_manifest.hpp"

namespace zelt::evaluation {

std::expected<RawFile, record::TomlReadError> verify_manifest_from_toml(const record::TomlValue& root) {
  return record::from_toml<RawFile>(root);
}

std::expected<RawVerify, record::TomlReadError> raw_verify_from_toml(const record::TomlValue& value) {
  return record::from_toml<RawVerify>(value);
}

std::expected<RawCommand, record::TomlReadError> raw_command_from_toml(const record::TomlValue& value) {
  return record::from_toml<RawCommand>(value);
}

std::expected<RawApp, record::TomlReadError> raw_app_from_toml(const record::TomlValue& value) {
  return record::from_toml<RawApp>(value);
}

std::expected<RawFile, record::TomlReadError> read_verify_manifest(std::string_view text) {
  return record::read_toml_record<RawFile>(text);
}

std::expected<std::optional<RawFile>, record::TomlReadError> load_verify_manifest(const std::filesystem::path& file) {
  return record::read_toml_file<RawFile>(file);
}

}  // namespace zelt::evaluation
