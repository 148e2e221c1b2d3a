#include "agent/core/update/unsigned_text.hpp"

namespace zelt::core {

std::expected<std::uint64_t, std::string> parse_unsigned_text(std::string_view text, unsigned radix) {
  if (text.empty()) return std::unexpected("cannot parse integer from empty string");
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty()) return std::unexpected("invalid digit found in string");
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    const unsigned digit = static_cast<unsigned>(c - '0');
    if (c < '0' || c > '9' || digit >= radix) return std::unexpected("invalid digit found in string");
    if (value > (UINT64_MAX - digit) / radix) return std::unexpected("number too large to fit in target type");
    value = value * radix + digit;
  }
  return value;
}

}  // namespace zelt::core
