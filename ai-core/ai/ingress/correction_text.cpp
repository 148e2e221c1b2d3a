#include "ai/ingress/correction_text.hpp"

#include "base/utf8.hpp"
#include "base/utf8_trim_sets.hpp"

namespace zelt::ingress {

std::vector<TextChar> text_chars(std::string_view text) {
  std::vector<TextChar> chars;
  chars.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto step = base::decode_utf8_at(text, at);
    chars.push_back({step.code_point, at});
    at += step.length;
  }
  return chars;
}

bool in_char_set(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

std::string_view trim_chars_where(std::string_view text, bool (*trimmed)(char32_t)) {
  const auto chars = text_chars(text);
  std::size_t first = 0;
  while (first < chars.size() && trimmed(chars[first].code_point)) ++first;
  std::size_t last = chars.size();
  while (last > first && trimmed(chars[last - 1].code_point)) --last;
  if (first == last) return text.substr(0, 0);
  const std::size_t begin = chars[first].offset;
  const std::size_t end = last == chars.size() ? text.size() : chars[last].offset;
  return text.substr(begin, end - begin);
}

std::string_view trim_punctuation(std::string_view text) { return trim_chars_where(text, &base::is_punct_or_space); }

std::string_view trim_quotes(std::string_view text) { return trim_chars_where(text, &base::is_quote_or_space); }

}  // namespace zelt::ingress
