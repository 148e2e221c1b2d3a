#include "base/debug_text.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace zelt::base {

namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

// Sorted, non-overlapping ranges of code points written as \u{...}.
constexpr CodePointRange kEscapedRanges[] = {
#include "base/debug_text.inc"
};

bool needs_unicode_escape(char32_t cp) {
  auto it = std::upper_bound(std::begin(kEscapedRanges), std::end(kEscapedRanges), cp,
                             [](char32_t value, const CodePointRange& r) { return value < r.first; });
  if (it == std::begin(kEscapedRanges)) return false;
  --it;
  return cp <= it->last;
}

// The quoted form escapes quote, backslash and every invisible or ambiguous character; the plain
// form, for text shown as it stands, only the control characters, so that scripts with combining
// marks still read normally.
enum class Quoting { Quoted, Plain };

bool is_control_character(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

void append_escaped(std::string& out, std::string_view text, Quoting quoting) {
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Step step = decode_utf8_at(text, i);
    if (!step.valid) {
      // Each byte that is not part of a valid sequence is shown on its own.
      out += "\\u{fffd}";
      ++i;
      continue;
    }
    const std::string_view bytes = text.substr(i, step.length);
    i += step.length;
    const char32_t cp = step.code_point;
    if (quoting == Quoting::Quoted && (cp == U'"' || cp == U'\\')) {
      out.push_back('\\');
      out.push_back(static_cast<char>(cp));
      continue;
    }
    switch (cp) {
      case U'\n': out += "\\n"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\0': out += "\\0"; continue;
      default: break;
    }
    if (quoting == Quoting::Quoted ? needs_unicode_escape(cp) : is_control_character(cp)) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
    } else {
      out.append(bytes);
    }
  }
}

}  // namespace

void append_debug_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  append_escaped(out, text, Quoting::Quoted);
  out.push_back('"');
}

std::string debug_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_debug_quoted(out, text);
  return out;
}

std::string escape_control_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text, Quoting::Plain);
  return out;
}

}  // namespace zelt::base
