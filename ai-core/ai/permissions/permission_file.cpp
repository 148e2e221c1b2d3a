#include "ai/permissions/permission_file.hpp"

namespace zelt::permissions {

std::expected<RawFile, record::TomlReadError> permission_file_from_toml(const record::TomlValue& root) {
  return record::from_toml<RawFile>(root);
}

std::expected<RawAuto, record::TomlReadError> raw_auto_from_toml(const record::TomlValue& value) {
  return record::from_toml<RawAuto>(value);
}

std::expected<RawFile, record::TomlReadError> read_permission_file(std::string_view text) {
  return record::read_toml_record<RawFile>(text);
}

std::expected<RawFile, record::TomlReadError> load_permission_file(const std::filesystem::path& file) {
  auto out = record::read_toml_file<RawFile>(file);
  if (!out) return std::unexpected(std::move(out).error());
  return out->value_or(RawFile{});
}

}  // namespace zelt::permissions
