// UTF-8 checks and code-point iteration shared by the path and text helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::base {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Appends the UTF-8 form of `code_point` (a Unicode scalar value) to `out`.
void append_utf8(std::string& out, char32_t code_point);

// Decodes `bytes` as UTF-8, replacing each maximal ill-formed subsequence by U+FFFD.
// `malformed`, when given, is set to whether any replacement was made.
std::string decode_utf8_lossy(std::string_view bytes, bool* malformed = nullptr);

// Whether `code_point` has the Unicode White_Space property.
bool is_unicode_space(char32_t code_point);

// `text` without leading and trailing Unicode white space (`text` must be well-formed UTF-8).
std::string_view trim_unicode_space(std::string_view text);

// The words of well-formed UTF-8 `text` between runs of Unicode white space, in order; no empty
// words.
std::vector<std::string_view> split_unicode_space(std::string_view text);

// Calls `visit(code_point)` for each code point of well-formed UTF-8 `text`.
template <typename Visit>
void for_each_code_point(std::string_view text, Visit&& visit);

// ---------------------------------------------------------------------------------------------
template <typename Visit>
void for_each_code_point(std::string_view text, Visit&& visit) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    char32_t cp;
    std::size_t n;
    if (b < 0x80) { cp = b; n = 1; }
    else if (b < 0xE0) { cp = b & 0x1F; n = 2; }
    else if (b < 0xF0) { cp = b & 0x0F; n = 3; }
    else { cp = b & 0x07; n = 4; }
    for (std::size_t k = 1; k < n && i + k < text.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    visit(cp);
    i += n;
  }
}

}  // namespace zelt::base

namespace zelt::base {

// True for the code points of Unicode's White_Space property (the ones trim_unicode_space drops).
bool is_unicode_white_space(char32_t code_point);

// `text` with every character mapped to its full Unicode lower case, independent of any locale
// (so "İ" gives two code points and a final "Σ" gives "ς"). Ill-formed UTF-8 is read with U+FFFD
// for each bad sequence first.
std::string to_unicode_lower(std::string_view text);

}  // namespace zelt::base
