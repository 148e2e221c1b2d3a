// The project permission files: TOML documents in the project folder, the shared
// `pelora-permissions.toml` kept with the project and this machine's override
// `.zelt-agent/permissions.toml` (which may only narrow the shared one; project_scope.hpp merges
// them). Their one table `auto` holds the path, command and network lists that unattended
// (automatic) work in the project may use. This file gives the files' records and their readers;
// what the lists mean, and the defaults that stand for lists not given, belong to the project
// scope.
//
// The permission file's records refuse keys they do not know, at the root and in `auto`: a file
// that guards access is read exactly or not at all.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record/record.hpp"
#include "base/record/toml_reader.hpp"

namespace zelt::permissions {

// File names inside the project folder: the machine's override and the shared file.
inline constexpr std::string_view kLocalPermissionFile = ".zelt-agent/permissions.toml";
inline constexpr std::string_view kSharedPermissionFile = "pelora-permissions.toml";

// The `auto` table. A list not given stays absent (distinct from an empty list); its default is
// the permission checks' business. Texts are kept exactly as written, in the order written.
struct RawAuto {
  std::optional<std::vector<std::string>> allowed_paths;
  std::optional<std::vector<std::string>> allowed_commands;
  std::optional<std::vector<std::string>> network_domains;
  std::optional<std::vector<std::string>> protected_paths;

  bool operator==(const RawAuto&) const = default;
};
constexpr auto record_fields(record::of<RawAuto>) {
  return record::describe<RawAuto>("RawAuto",
      record::field("allowed_paths", &RawAuto::allowed_paths),
      record::field("allowed_commands", &RawAuto::allowed_commands),
      record::field("network_domains", &RawAuto::network_domains),
      record::field("protected_paths", &RawAuto::protected_paths))
      .with(record::UnknownKeys::reject);
}

// The document root of the permission file (not the verification manifest's record of the same
// name). `auto` not given: absent, as a file that does not exist.
struct RawFile {
  std::optional<RawAuto> automatic;  // key `auto`

  bool operator==(const RawFile&) const = default;
};
constexpr auto record_fields(record::of<RawFile>) {
  return record::describe<RawFile>("RawFile", record::field("auto", &RawFile::automatic))
      .with(record::UnknownKeys::reject);
}

// Reads the permission file's root table.
std::expected<RawFile, record::TomlReadError> permission_file_from_toml(const record::TomlValue& root);
// Reads an `auto` value: a table, an array of the four lists in order, or (failing) anything else.
std::expected<RawAuto, record::TomlReadError> raw_auto_from_toml(const record::TomlValue& value);

// Reads a permission file's text; errors carry the text for their report.
std::expected<RawFile, record::TomlReadError> read_permission_file(std::string_view text);

// Reads `file`; a file that does not exist reads as a file without `auto`.
std::expected<RawFile, record::TomlReadError> load_permission_file(const std::filesystem::path& file);

}  // namespace zelt::permissions
