// Reading an unsigned 64-bit number written as decimal digits with an optional leading "+", the
// form that case files and wire headers use for counts.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zelt::base {

// The number `text` writes: an optional "+", then one or more decimal digits and nothing else.
// None for an empty text, a sign alone, a "-", blanks, other characters or an overflow.
inline std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace zelt::base
