#include "base/record/toml_strict_record.hpp"

#include <fmt/format.h>

namespace zelt::record {

std::string unknown_field(std::string_view key, std::span<const std::string_view> keys) {
  std::string out = fmt::format("unknown field `{}`, expected ", key);
  if (keys.empty()) {
    out = fmt::format("unknown field `{}`, there are no fields", key);
  } else if (keys.size() == 1) {
    out += fmt::format("`{}`", keys[0]);
  } else if (keys.size() == 2) {
    out += fmt::format("`{}` or `{}`", keys[0], keys[1]);
  } else {
    out += "one of ";
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (i > 0) out += ", ";
      out += fmt::format("`{}`", keys[i]);
    }
  }
  return out;
}

}  // namespace zelt::record
