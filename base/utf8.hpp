// UTF-8 checks and code-point iteration shared by the path and text helpers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_words.hpp"

namespace zelt::base {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// One step of decoding UTF-8: the code point at a position and the bytes it takes.
struct Utf8Step {
  char32_t code_point;  // U+FFFD when `valid` is false
  std::size_t length;   // at least 1
  bool valid;
};

// Decodes the sequence at `text[at]` (`at` < size) by the rules of the Encoding Standard: a
// well-formed sequence gives its code point and length; otherwise U+FFFD, `valid` false, and the
// length of the maximal ill-formed subsequence (overlong forms, surrogates and values above
// U+10FFFF are ill-formed). The one UTF-8 decoder of the program.
Utf8Step decode_utf8_at(std::string_view text, std::size_t at);

// Whether `code_point` is Unicode white space (the White_Space property: the ASCII spaces and
// tab to carriage return, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000).
bool is_unicode_space(char32_t code_point);

// Appends the UTF-8 form of `code_point` (a Unicode scalar value) to `out`.
void append_utf8(std::string& out, char32_t code_point);

// Decodes `bytes` as UTF-8, replacing each maximal ill-formed subsequence by U+FFFD.
// `malformed`, when given, is set to whether any replacement was made.
std::string decode_utf8_lossy(std::string_view bytes, bool* malformed = nullptr);

// `text` without leading and trailing Unicode white space (is_unicode_space). Ill-formed bytes
// count as content.
std::string_view trim_unicode_space(std::string_view text);
// The same as a text of its own.
inline std::string trimmed_unicode_space(std::string_view text) { return std::string(trim_unicode_space(text)); }

// Whether `text` is empty or only Unicode white space: the one test of "blank" for settings that
// must be filled in (addresses, models, keys), used alike by the readiness checks and the router.
bool is_unicode_blank(std::string_view text);
// `text` trimmed as a text of its own; nothing when it is blank (an optional setting or argument).
std::optional<std::string> trimmed_unless_blank(std::string_view text);

// The same at one end only.
std::string_view trim_unicode_space_start(std::string_view text);
std::string_view trim_unicode_space_end(std::string_view text);

// The number of code points of `text`, each maximal ill-formed subsequence counted as one
// (the length of decode_utf8_lossy's result in code points).
std::size_t count_code_points(std::string_view text);

// The words of well-formed UTF-8 `text` between runs of Unicode white space, in order; no empty
// words.
std::vector<std::string_view> split_unicode_space(std::string_view text);

// Calls `visit(code_point)` for each code point of well-formed UTF-8 `text`.
template <typename Visit>
void for_each_code_point(std::string_view text, Visit&& visit);

// The number of bytes below 0x80 from `text[at]` on (`at` <= size), looked at a word at a time.
inline std::size_t ascii_run_length(std::string_view text, std::size_t at);

// One step of for_each_code_point at `text[at]` (`at` < size), without checks: the length comes
// from the first byte alone (1 below 0x80, 2 for 0x80..0xDF, 3 for 0xE0..0xEF, 4 from 0xF0), the
// code point from the low bits of that byte and of the bytes after it, as many as the text still
// holds (so `length` may pass the end of a cut-short text). Well-formed text gives its code
// points; other bytes give some value, always the same one.
struct LenientUtf8Step {
  char32_t code_point;
  std::size_t length;
};
inline LenientUtf8Step lenient_utf8_step_at(std::string_view text, std::size_t at);

// ---------------------------------------------------------------------------------------------
inline std::size_t ascii_run_length(std::string_view text, std::size_t at) {
  const std::size_t start = at;
  for (; text.size() - at >= kWordBytes; at += kWordBytes)
    if (const std::uint64_t marks = bytes_not_ascii(load_word(text.data() + at)))
      return at - start + first_marked_byte(marks);
  while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
  return at - start;
}

inline LenientUtf8Step lenient_utf8_step_at(std::string_view text, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
  const unsigned char b = p[0];
  if (b < 0x80) return {b, 1};
  const std::size_t n = 2 + (b >= 0xE0) + (b >= 0xF0);
  // The first byte's payload: 5, 4 or 3 low bits.
  char32_t cp = b & (0x7Fu >> n);
  const std::size_t left = text.size() - at;
  if (left >= n) [[likely]] {
    cp = (cp << 6) | (p[1] & 0x3Fu);
    if (n >= 3) cp = (cp << 6) | (p[2] & 0x3Fu);
    if (n == 4) cp = (cp << 6) | (p[3] & 0x3Fu);
    return {cp, n};
  }
  for (std::size_t k = 1; k < left; ++k) cp = (cp << 6) | (p[k] & 0x3Fu);
  return {cp, n};
}

template <typename Visit>
void for_each_code_point(std::string_view text, Visit&& visit) {
  for (std::size_t i = 0; i < text.size();) {
    const LenientUtf8Step step = lenient_utf8_step_at(text, i);
    visit(step.code_point);
    i += step.length;
  }
}

}  // namespace zelt::base

namespace zelt::base {

// `text` with every character mapped to its full Unicode lower case, independent of any locale
// (so "İ" gives two code points and a final "Σ" gives "ς"). Ill-formed UTF-8 is read with U+FFFD
// for each bad sequence first.
std::string to_unicode_lower(std::string_view text);
// True when `name` holds `query`, both in full Unicode lower case; an empty query matches every
// name (the case-insensitive name filter of lists).
bool name_matches_query(std::string_view name, std::string_view query);

// `text` in Unicode normalisation form KC (compatibility characters folded: full-width letters to
// ASCII, ligatures split, composed accents). Ill-formed UTF-8 is read with U+FFFD first.
std::string nfkc_normalize(std::string_view text);

}  // namespace zelt::base
