// Reading numbers written as text: an unsigned decimal with an optional leading "+" (the form that
// case files, wire headers, query strings and settings edits use for counts), a signed decimal
// (timestamps), and a decimal floating-point number. The refusals are the fixed English reasons that users of these forms see
// ("invalid digit found in string" and so on).
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>

namespace zelt::base {

// The number `text` writes: an optional "+", then one or more decimal digits and nothing else, at
// most `max`. Refused "cannot parse integer from empty string" (empty text), "invalid digit found
// in string" (a sign alone, a "-", blanks, any other character) or "number too large to fit in
// target type" (above `max`). No trimming.
inline std::expected<std::uint64_t, std::string_view> read_unsigned_decimal(
    std::string_view text, std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) {
  if (text.empty()) return std::unexpected(std::string_view("cannot parse integer from empty string"));
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::unexpected(std::string_view("invalid digit found in string"));
  for (const char c : text)
    if (c < '0' || c > '9') return std::unexpected(std::string_view("invalid digit found in string"));
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || value > max)
    return std::unexpected(std::string_view("number too large to fit in target type"));
  return value;
}

// read_unsigned_decimal without its reason.
inline std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
  const auto value = read_unsigned_decimal(text);
  return value ? std::optional<std::uint64_t>(*value) : std::nullopt;
}

// The number `text` writes: an optional "+" or "-", then one or more decimal digits and nothing
// else, within the signed 64-bit range; nothing otherwise. No trimming.
inline std::optional<std::int64_t> parse_signed_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulated negatively so that the smallest value fits.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == kMin) return std::nullopt;
    value = -value;
  }
  return value;
}

namespace detail {

// What a decimal literal too large or too small for a double reads as: infinity when its first
// significant digit stands at a positive power of ten, else zero.
inline double out_of_range_magnitude(std::string_view literal) {
  const std::size_t e = literal.find_first_of("eE");
  std::string_view mantissa = literal.substr(0, e);
  // The exponent, held within a range no literal's digit count can outweigh.
  constexpr long long kFar = 1'000'000'000'000LL;
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = literal.substr(e + 1);
    const bool minus = digits.starts_with('-');
    if (digits.starts_with('+') || minus) digits.remove_prefix(1);
    if (std::from_chars(digits.data(), digits.data() + digits.size(), exponent).ec != std::errc{} || exponent > kFar)
      exponent = kFar;
    if (minus) exponent = -exponent;
  }
  while (mantissa.starts_with('0')) mantissa.remove_prefix(1);
  long long place = 0;
  if (mantissa.starts_with('.')) {
    mantissa.remove_prefix(1);
    for (; mantissa.starts_with('0'); mantissa.remove_prefix(1)) --place;
  } else {
    place = static_cast<long long>(mantissa.substr(0, mantissa.find('.')).size());
  }
  return place + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

}  // namespace detail

// The floating-point number `text` writes: an optional sign, digits with an optional point and
// exponent, or "inf", "infinity" and "nan" in any case; nothing else, no blanks. A magnitude out
// of range reads as infinity (positive or negative) or zero. Refused "cannot parse float from
// empty string" or "invalid float literal".
inline std::expected<double, std::string_view> read_decimal_float(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string_view("cannot parse float from empty string"));
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // from_chars takes a sign of its own, which must not be a second one here.
  if (text.empty() || text.front() == '+' || text.front() == '-')
    return std::unexpected(std::string_view("invalid float literal"));
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size() || (error != std::errc{} && error != std::errc::result_out_of_range))
    return std::unexpected(std::string_view("invalid float literal"));
  if (error == std::errc::result_out_of_range) value = detail::out_of_range_magnitude(text);
  return negative ? -value : value;
}

}  // namespace zelt::base
