// The optional meta.toml of a locale's folder: its names and version.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zelt::i18n {

struct LocaleMeta {
  std::string native_name;
  std::string english_name;
  std::int32_t version = 1;
};

// Reads `folder`/meta.toml (keys native_name, english_name: strings; version: integer). Never fails:
// a missing or unreadable file, text that is not TOML, and each missing key, key of another type or
// version outside 32 bits give the default: `folder_name` for both names, 1 for the version.
LocaleMeta read_locale_meta(const std::filesystem::path& folder, std::string_view folder_name);

}  // namespace zelt::i18n
