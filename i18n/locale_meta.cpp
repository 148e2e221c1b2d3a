#include "i18n/locale_meta.hpp"

#include <fstream>
#include <limits>
#include <sstream>

#include <toml++/toml.h>

namespace zelt::i18n {

LocaleMeta read_locale_meta(const std::filesystem::path& folder, std::string_view folder_name) {
  LocaleMeta meta{std::string(folder_name), std::string(folder_name), 1};
  std::ifstream in(folder / "meta.toml", std::ios::binary);
  if (!in) return meta;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return meta;

  toml::table table;
  try {
    table = toml::parse(text.str());
  } catch (const toml::parse_error&) {
    return meta;
  }
  if (const auto* v = table["native_name"].as_string()) meta.native_name = v->get();
  if (const auto* v = table["english_name"].as_string()) meta.english_name = v->get();
  if (const auto* v = table["version"].as_integer()) {
    const std::int64_t n = v->get();
    if (n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max())
      meta.version = static_cast<std::int32_t>(n);
  }
  return meta;
}

}  // namespace zelt::i18n
