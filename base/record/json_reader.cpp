#include "base/record/json_reader.hpp"

#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"

namespace zelt::record {
namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal exponent of the leading digit of a number text that from_chars found out of range:
// positive means too large (an error), otherwise the value is too small and reads as zero.
long leading_exponent(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  const std::size_t e = text.find_first_of("eE");
  std::string_view mantissa = text.substr(0, e);
  long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view exp_text = text.substr(e + 1);
    bool negative = false;
    if (!exp_text.empty() && (exp_text.front() == '+' || exp_text.front() == '-')) {
      negative = exp_text.front() == '-';
      exp_text.remove_prefix(1);
    }
    for (char c : exp_text) {
      if (exponent < 100000000) exponent = exponent * 10 + (c - '0');
    }
    if (negative) exponent = -exponent;
  }
  const std::size_t point = mantissa.find('.');
  const std::size_t int_digits = point == std::string_view::npos ? mantissa.size() : point;
  long position = 0;  // of the first non-zero digit, as a power of ten
  bool found = false;
  long index = 0;
  for (std::size_t i = 0; i < mantissa.size(); ++i) {
    if (mantissa[i] == '.') continue;
    if (mantissa[i] != '0') {
      position = static_cast<long>(int_digits) - 1 - index;
      found = true;
      break;
    }
    ++index;
  }
  if (!found) return std::numeric_limits<long>::min();
  return position + exponent;
}

}  // namespace

Found Number::found() const {
  switch (kind) {
    case NodeKind::unsigned_integer: return Found::unsigned_integer(u);
    case NodeKind::negative_integer: return Found::signed_integer(i);
    default: return Found::floating(f);
  }
}

bool TextReader::fail(std::string message, std::size_t point) {
  error_.message = std::move(message);
  error_.point = point;
  return false;
}

bool TextReader::fail_unpositioned(std::string message) {
  error_.message = std::move(message);
  error_.point.reset();
  return false;
}

bool TextReader::fail_invalid_type(std::string_view expected) {
  const int c = peek_ws();
  Found found = Found::null();
  switch (c) {
    case 'n':
      eat();
      if (!parse_ident("ull")) return false;
      break;
    case 't':
      eat();
      if (!parse_ident("rue")) return false;
      found = Found::boolean(true);
      break;
    case 'f':
      eat();
      if (!parse_ident("alse")) return false;
      found = Found::boolean(false);
      break;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      Number n;
      if (!parse_number(n)) return false;
      found = n.found();
      break;
    }
    case '"': {
      std::string_view s;
      if (!parse_string(s)) return false;
      found = Found::string(s);
      break;
    }
    case '[': return fail(invalid_type(Found::sequence(), expected), pos_);
    case '{': return fail(invalid_type(Found::map(), expected), pos_);
    default: return fail_next(Syntax::expected_value);
  }
  return fail(invalid_type(found, expected), pos_);
}

bool TextReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= text_.size()) return fail_here(Syntax::eof_value);
    const char c = text_[pos_++];
    if (c != expected) return fail_here(Syntax::expected_ident);
  }
  return true;
}

bool TextReader::parse_number(Number& out) {
  const std::size_t start = pos_;
  const bool negative = peek() == '-';
  if (negative) eat();
  if (pos_ >= text_.size()) return fail_here(Syntax::eof_value);
  const char first = text_[pos_++];
  if (first == '0') {
    if (is_digit(peek())) return fail_next(Syntax::invalid_number);
  } else if (first >= '1' && first <= '9') {
    while (is_digit(peek())) eat();
  } else {
    return fail_here(Syntax::invalid_number);
  }
  bool is_float = false;
  if (peek() == '.') {
    eat();
    if (!is_digit(peek())) {
      return fail_next(peek() < 0 ? Syntax::eof_value : Syntax::invalid_number);
    }
    while (is_digit(peek())) eat();
    is_float = true;
  }
  if (peek() == 'e' || peek() == 'E') {
    eat();
    if (peek() == '+' || peek() == '-') eat();
    if (pos_ >= text_.size()) return fail_here(Syntax::eof_value);
    const char c = text_[pos_++];
    if (!is_digit(c)) return fail_here(Syntax::invalid_number);
    while (is_digit(peek())) eat();
    is_float = true;
  }
  const std::string_view digits = text_.substr(start, pos_ - start);
  if (!is_float) {
    const std::string_view magnitude = negative ? digits.substr(1) : digits;
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), value);
    (void)ptr;
    if (ec == std::errc()) {
      if (!negative) {
        out.kind = NodeKind::unsigned_integer;
        out.u = value;
        return true;
      }
      if (value == 0) {
        // "-0" has no integer form; it is the float negative zero.
        out.kind = NodeKind::floating;
        out.f = -0.0;
        return true;
      }
      if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
        out.kind = NodeKind::negative_integer;
        out.i = static_cast<std::int64_t>(0 - value);
        return true;
      }
    }
    // Too large for 64 bits: the number is read as a float.
  }
  double value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) {
    if (leading_exponent(digits) > 0) return fail_here(Syntax::number_out_of_range);
    value = negative ? -0.0 : 0.0;
  }
  out.kind = NodeKind::floating;
  out.f = value;
  return true;
}

bool TextReader::hex4(std::uint16_t& out) {
  if (pos_ + 4 > text_.size()) {
    pos_ = text_.size();
    return fail_here(Syntax::eof_string);
  }
  out = 0;
  for (int k = 0; k < 4; ++k) {
    const int v = hex_value(text_[pos_++]);
    if (v < 0) return fail_here(Syntax::invalid_escape);
    out = static_cast<std::uint16_t>((out << 4) | v);
  }
  return true;
}

bool TextReader::parse_escape(std::string& out) {
  if (pos_ >= text_.size()) return fail_here(Syntax::eof_string);
  const char c = text_[pos_++];
  switch (c) {
    case '"': out.push_back('"'); return true;
    case '\\': out.push_back('\\'); return true;
    case '/': out.push_back('/'); return true;
    case 'b': out.push_back('\b'); return true;
    case 'f': out.push_back('\f'); return true;
    case 'n': out.push_back('\n'); return true;
    case 'r': out.push_back('\r'); return true;
    case 't': out.push_back('\t'); return true;
    case 'u': break;
    default: return fail_here(Syntax::invalid_escape);
  }
  std::uint16_t n1 = 0;
  if (!hex4(n1)) return false;
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail_here(Syntax::lone_leading_surrogate);
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    base::append_utf8(out, static_cast<char32_t>(n1));
    return true;
  }
  if (pos_ >= text_.size()) return fail_here(Syntax::eof_string);
  if (text_[pos_++] != '\\') return fail_here(Syntax::unexpected_end_of_hex_escape);
  if (pos_ >= text_.size()) return fail_here(Syntax::eof_string);
  if (text_[pos_++] != 'u') return fail_here(Syntax::unexpected_end_of_hex_escape);
  std::uint16_t n2 = 0;
  if (!hex4(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_here(Syntax::lone_leading_surrogate);
  base::append_utf8(out, static_cast<char32_t>(((static_cast<std::uint32_t>(n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000));
  return true;
}

bool TextReader::parse_string(std::string_view& out) {
  ++pos_;  // the opening quote
  const std::size_t start = pos_;
  std::size_t segment = start;
  bool escaped = false;
  bool high = false;
  while (true) {
    if (pos_ >= text_.size()) return fail_here(Syntax::eof_string);
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      if (!escaped) {
        out = text_.substr(start, pos_ - start);
        ++pos_;
      } else {
        scratch_.append(text_.substr(segment, pos_ - segment));
        ++pos_;
        out = scratch_;
      }
      if (high && !base::is_valid_utf8(out)) return fail_here(Syntax::invalid_unicode_code_point);
      return true;
    }
    if (c == '\\') {
      if (!escaped) {
        scratch_.clear();
        escaped = true;
      }
      scratch_.append(text_.substr(segment, pos_ - segment));
      ++pos_;
      if (!parse_escape(scratch_)) return false;
      segment = pos_;
      continue;
    }
    if (c < 0x20) {
      ++pos_;
      return fail_here(Syntax::control_character);
    }
    if (c >= 0x80) high = true;
    ++pos_;
  }
}

TextReader::Next TextReader::next_member(bool& first) {
  int c = peek_ws();
  if (c == '}') return Next::end;
  if (c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (c < 0) {
    fail_next(Syntax::eof_object);
    return Next::failed;
  } else if (first) {
    first = false;
  } else {
    fail_next(Syntax::expected_object_comma_or_end);
    return Next::failed;
  }
  if (c == '"') return Next::item;
  if (c == '}') {
    fail_next(Syntax::trailing_comma);
  } else if (c < 0) {
    fail_next(Syntax::eof_value);
  } else {
    fail_next(Syntax::key_must_be_string);
  }
  return Next::failed;
}

bool TextReader::parse_colon() {
  const int c = peek_ws();
  if (c == ':') {
    eat();
    return true;
  }
  return fail_next(c < 0 ? Syntax::eof_object : Syntax::expected_colon);
}

bool TextReader::end_object() {
  const int c = peek_ws();
  if (c == '}') {
    eat();
    return true;
  }
  if (c == ',') return fail_next(Syntax::trailing_comma);
  if (c < 0) return fail_next(Syntax::eof_object);
  return fail_next(Syntax::trailing_characters);
}

TextReader::Next TextReader::next_element(bool& first) {
  int c = peek_ws();
  if (c == ']') return Next::end;
  if (c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (c < 0) {
    fail_next(Syntax::eof_list);
    return Next::failed;
  } else if (first) {
    first = false;
  } else {
    fail_next(Syntax::expected_list_comma_or_end);
    return Next::failed;
  }
  if (c == ']') {
    fail_next(Syntax::trailing_comma);
    return Next::failed;
  }
  if (c < 0) {
    fail_next(Syntax::eof_value);
    return Next::failed;
  }
  return Next::item;
}

bool TextReader::end_array() {
  const int c = peek_ws();
  if (c == ']') {
    eat();
    return true;
  }
  if (c == ',') {
    eat();
    return fail_next(peek_ws() == ']' ? Syntax::trailing_comma : Syntax::trailing_characters);
  }
  if (c < 0) return fail_next(Syntax::eof_list);
  return fail_next(Syntax::trailing_characters);
}

bool TextReader::finish() {
  if (peek_ws() >= 0) return fail_next(Syntax::trailing_characters);
  return true;
}

namespace {

// What parse_any builds: nothing (skip), a parsed value, or a held value.
struct SkipSink {};

}  // namespace

template <class Sink>
bool TextReader::parse_any(Sink& sink) {
  constexpr bool kBuild = !std::is_same_v<Sink, SkipSink>;
  const int c = peek_ws();
  switch (c) {
    case -1: return fail_next(Syntax::eof_value);
    case 'n':
      eat();
      if (!parse_ident("ull")) return false;
      if constexpr (kBuild) set_null(sink);
      return true;
    case 't':
      eat();
      if (!parse_ident("rue")) return false;
      if constexpr (kBuild) set_bool(sink, true);
      return true;
    case 'f':
      eat();
      if (!parse_ident("alse")) return false;
      if constexpr (kBuild) set_bool(sink, false);
      return true;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      Number n;
      if (!parse_number(n)) return false;
      if constexpr (kBuild) {
        if (n.kind == NodeKind::unsigned_integer) {
          set_u64(sink, n.u);
        } else if (n.kind == NodeKind::negative_integer) {
          set_i64(sink, n.i);
        } else {
          sink = n.f;
        }
      }
      return true;
    }
    case '"': {
      std::string_view s;
      if (!parse_string(s)) return false;
      if constexpr (kBuild) set_string(sink, s);
      return true;
    }
    case '[': {
      if (!enter()) return false;
      eat();
      if constexpr (kBuild) sink = Sink::array();
      bool first = true;
      while (true) {
        const Next next = next_element(first);
        if (next == Next::failed) return false;
        if (next == Next::end) break;
        if constexpr (kBuild) {
          sink.emplace_back(nullptr);
          if (!parse_any(sink.back())) return false;
        } else {
          if (!parse_any(sink)) return false;
        }
      }
      eat();
      leave();
      return true;
    }
    case '{': {
      if (!enter()) return false;
      eat();
      if constexpr (kBuild) sink = Sink::object();
      bool first = true;
      while (true) {
        const Next next = next_member(first);
        if (next == Next::failed) return false;
        if (next == Next::end) break;
        std::string_view key;
        if (!parse_string(key)) return false;
        if constexpr (kBuild) {
          std::string owned(key);
          if (!parse_colon()) return false;
          if constexpr (std::is_same_v<Sink, Buffered>) {
            if (!parse_any(add_held_member(sink, std::move(owned)))) return false;
          } else {
            auto& slot = sink[owned];
            slot = nullptr;
            if (!parse_any(slot)) return false;
          }
        } else {
          if (!parse_colon()) return false;
          if (!parse_any(sink)) return false;
        }
      }
      eat();
      leave();
      return true;
    }
    default: return fail_next(Syntax::expected_value);
  }
}

bool TextReader::skip_value() {
  SkipSink sink;
  return parse_any(sink);
}

bool TextReader::parse_json(nlohmann::json& out) { return parse_any(out); }

bool TextReader::parse_held(Buffered& out) { return parse_any(out); }

}  // namespace zelt::record
