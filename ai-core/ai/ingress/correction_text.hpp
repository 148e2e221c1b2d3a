// The character-level text steps shared by correction detection and the correction rewrite:
// decoding into characters with their byte offsets, trimming by a character set, and the sets the
// two steps name. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8_trim_sets.hpp"

namespace zelt::ingress {

// Trim punctuation without the white space (base::kTrimPunctuationChars).
inline constexpr std::u32string_view kTrimPunctuation = base::kTrimPunctuationChars;
// The punctuation removed from a text before two texts are compared: the trim punctuation without
// the full-width colon.
inline constexpr std::u32string_view kSimilarityPunctuation = U"，。；！？、,.!?;:";
// Quote and bracket marks around a path or a value (white space is not among them).
inline constexpr std::u32string_view kQuoteMarks = base::kQuoteMarkChars;

// One character of a text: its code point and the byte offset where it starts.
struct TextChar {
  char32_t code_point;
  std::size_t offset;
};

// The characters of UTF-8 `text` in order; an ill-formed sequence counts as one U+FFFD.
std::vector<TextChar> text_chars(std::string_view text);

// Whether `c` is one of the characters of `set`.
bool in_char_set(char32_t c, std::u32string_view set);

// `text` without the leading and trailing characters for which `trimmed` holds.
std::string_view trim_chars_where(std::string_view text, bool (*trimmed)(char32_t));

// `text` trimmed of white space and of the trim punctuation at both ends (base::is_punct_or_space).
std::string_view trim_punctuation(std::string_view text);

// `text` trimmed of white space and of quote and bracket marks at both ends (base::is_quote_or_space).
std::string_view trim_quotes(std::string_view text);

}  // namespace zelt::ingress
