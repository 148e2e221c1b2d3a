#include "base/record/debug_form.hpp"

#include <charconv>

namespace zelt::record::detail {

void append_debug_name(std::string& out, std::string_view word) {
  bool part_start = true;
  for (const char c : word) {
    if (c == '_' || c == '-') {
      part_start = true;
      continue;
    }
    out += part_start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    part_start = false;
  }
}

void append_debug_signed(std::string& out, std::int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void append_debug_unsigned(std::string& out, std::uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace zelt::record::detail
