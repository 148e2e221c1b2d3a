#include "base/record/read_error.hpp"

#include <charconv>

#include <fmt/format.h>

#include "base/record/float_text.hpp"
#include "base/utf8.hpp"

namespace zelt::record {

std::string_view syntax_text(Syntax code) {
  switch (code) {
    case Syntax::eof_value: return "EOF while parsing a value";
    case Syntax::eof_object: return "EOF while parsing an object";
    case Syntax::eof_list: return "EOF while parsing a list";
    case Syntax::eof_string: return "EOF while parsing a string";
    case Syntax::expected_colon: return "expected `:`";
    case Syntax::expected_double_quote: return "expected `\"`";
    case Syntax::expected_object_comma_or_end: return "expected `,` or `}`";
    case Syntax::expected_list_comma_or_end: return "expected `,` or `]`";
    case Syntax::expected_ident: return "expected ident";
    case Syntax::expected_value: return "expected value";
    case Syntax::key_must_be_string: return "key must be a string";
    case Syntax::trailing_comma: return "trailing comma";
    case Syntax::trailing_characters: return "trailing characters";
    case Syntax::invalid_escape: return "invalid escape";
    case Syntax::invalid_unicode_code_point: return "invalid unicode code point";
    case Syntax::lone_leading_surrogate: return "lone leading surrogate in hex escape";
    case Syntax::unexpected_end_of_hex_escape: return "unexpected end of hex escape";
    case Syntax::control_character: return "control character (\\u0000-\\u001F) found while parsing a string";
    case Syntax::invalid_number: return "invalid number";
    case Syntax::number_out_of_range: return "number out of range";
    case Syntax::recursion_limit: return "recursion limit exceeded";
  }
  return "invalid JSON";
}

namespace {

// The string between double quotes with the escapes of a debug rendering: quote, backslash and
// control characters escaped, every other character as it is; invalid UTF-8 becomes U+FFFD.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const base::Utf8Step step = base::decode_utf8_at(s, i);
    if (!step.valid) {
      out.append("\xEF\xBF\xBD");  // each byte outside a valid sequence on its own
      ++i;
      continue;
    }
    const char32_t cp = step.code_point;
    const std::size_t n = step.length;
    switch (cp) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      case 0: out.append("\\0"); break;
      default:
        if (cp < 0x20 || cp == 0x7F) {
          out.append(fmt::format("\\u{{{:x}}}", static_cast<unsigned>(cp)));
        } else {
          out.append(s.substr(i, n));
        }
    }
    i += n;
  }
  out.push_back('"');
  return out;
}

std::string plural_elements(std::size_t count) {
  return fmt::format("{} element{}", count, count == 1 ? "" : "s");
}

}  // namespace

Found Found::boolean(bool v) {
  Found f(Kind::boolean);
  f.boolean_ = v;
  return f;
}

Found Found::unsigned_integer(std::uint64_t v) {
  Found f(Kind::unsigned_integer);
  f.unsigned_ = v;
  return f;
}

Found Found::signed_integer(std::int64_t v) {
  Found f(Kind::signed_integer);
  f.signed_ = v;
  return f;
}

namespace {

// Plain decimal notation with at least one digit after the point ("3.0", "0.0000001").
std::string plain_decimal(double v) {
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) return f64_text(v);
  std::string out(buf, end);
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

}  // namespace

Found Found::floating(double v) {
  Found f(Kind::floating);
  f.floating_ = v;
  return f;
}

Found Found::string(std::string_view v) {
  Found f(Kind::string);
  f.string_ = std::string(v);
  return f;
}

std::string Found::text() const {
  switch (kind_) {
    case Kind::null: return "null";
    case Kind::boolean: return boolean_ ? "boolean `true`" : "boolean `false`";
    case Kind::unsigned_integer: return fmt::format("integer `{}`", unsigned_);
    case Kind::signed_integer: return fmt::format("integer `{}`", signed_);
    case Kind::floating: {
      if (std::isnan(floating_)) return "floating point `NaN`";
      if (std::isinf(floating_)) return floating_ > 0 ? "floating point `inf`" : "floating point `-inf`";
      if (plain_decimal_) return fmt::format("floating point `{}`", plain_decimal(floating_));
      return fmt::format("floating point `{}`", f64_text(floating_));
    }
    case Kind::string: return "string " + debug_quoted(string_);
    case Kind::sequence: return "sequence";
    case Kind::map: return "map";
    case Kind::unit_variant: return "unit variant";
  }
  return "value";
}

std::string invalid_type(const Found& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found.text(), expected);
}

std::string invalid_value(const Found& found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found.text(), expected);
}

std::string invalid_length(std::size_t count, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", count, expected);
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

std::string unknown_field(std::string_view key, std::span<const std::string_view> keys) {
  if (keys.empty()) return fmt::format("unknown field `{}`, there are no fields", key);
  std::string out = fmt::format("unknown field `{}`, expected ", key);
  if (keys.size() == 1) {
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

std::string unknown_variant(std::string_view word, std::span<const std::string_view> words) {
  // The word is shown as given; invalid UTF-8 (possible only for raw bytes) as U+FFFD.
  std::string shown;
  for (std::size_t i = 0; i < word.size();) {
    const base::Utf8Step step = base::decode_utf8_at(word, i);
    if (!step.valid) {
      shown.append("\xEF\xBF\xBD");
      ++i;
    } else {
      shown.append(word.substr(i, step.length));
      i += step.length;
    }
  }
  std::string out = fmt::format("unknown variant `{}`, expected ", shown);
  if (words.empty()) {
    out = fmt::format("unknown variant `{}`, there are no variants", shown);
  } else if (words.size() == 1) {
    out += fmt::format("`{}`", words[0]);
  } else if (words.size() == 2) {
    out += fmt::format("`{}` or `{}`", words[0], words[1]);
  } else {
    out += "one of ";
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i > 0) out += ", ";
      out += fmt::format("`{}`", words[i]);
    }
  }
  return out;
}

std::string struct_expected(std::string_view name) { return fmt::format("struct {}", name); }

std::string struct_variant_expected(std::string_view enumeration, std::string_view variant) {
  return fmt::format("struct variant {}::{}", enumeration, variant);
}

std::string with_elements(std::string_view expected, std::size_t count) {
  return fmt::format("{} with {}", expected, plural_elements(count));
}

std::string elements_in_sequence(std::size_t count) { return plural_elements(count) + " in sequence"; }

std::string internally_tagged_expected(std::string_view name) {
  return fmt::format("internally tagged enum {}", name);
}

std::string variant_index_expected(std::size_t count) {
  return fmt::format("variant index 0 <= i < {}", count);
}

std::string ReadError::path_text() const {
  std::string out;
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    if (it->is_index) {
      out += fmt::format("[{}]", it->index);
    } else {
      if (!out.empty()) out.push_back('.');
      out += it->key;
    }
  }
  return out;
}

LineColumn line_column(std::string_view text, std::size_t point) {
  if (point > text.size()) point = text.size();
  LineColumn lc;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < point; ++i) {
    if (text[i] == '\n') {
      ++lc.line;
      line_start = i + 1;
    }
  }
  lc.column = point - line_start;
  return lc;
}

Error ReadError::to_error(std::string_view text) const {
  if (!point) return Error(message);
  const LineColumn lc = line_column(text, *point);
  return Error::format("{} at line {} column {}", message, lc.line, lc.column);
}

}  // namespace zelt::record
