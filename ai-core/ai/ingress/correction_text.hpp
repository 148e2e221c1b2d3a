// The character-level text steps shared by correction detection and the correction rewrite:
// decoding into characters with their byte offsets, trimming by a character set, and the sets the
// two steps name. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::ingress {

// Trim punctuation without the white space: full-width comma, ideographic full stop, full-width
// semicolon, exclamation and question marks, ideographic comma, the ASCII , . ! ? ; : and the
// full-width colon.
inline constexpr std::u32string_view kTrimPunctuation = U"，。；！？、,.!?;:：";
// The punctuation removed from a text before two texts are compared: the trim punctuation without
// the full-width colon.
inline constexpr std::u32string_view kSimilarityPunctuation = U"，。；！？、,.!?;:";
// Quote and bracket marks around a path or a value (white space is not among them).
inline constexpr std::u32string_view kQuoteMarks = U"`\"'“”‘’《》()（）[]【】";

// One character of a text: its code point and the byte offset where it starts.
struct TextChar {
  char32_t code_point;
  std::size_t offset;
};

// The characters of UTF-8 `text` in order; an ill-formed sequence counts as one U+FFFD.
std::vector<TextChar> text_chars(std::string_view text);

// Whether `c` is one of the characters of `set`.
bool in_char_set(char32_t c, std::u32string_view set);

// `text` without leading and trailing characters that are Unicode white space or in `set`.
std::string_view trim_char_set(std::string_view text, std::u32string_view set);

// `text` trimmed of white space and of the trim punctuation at both ends.
std::string_view trim_punctuation(std::string_view text);

}  // namespace zelt::ingress
