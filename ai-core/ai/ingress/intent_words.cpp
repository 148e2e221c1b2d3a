#include "ai/ingress/intent_words.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/text_case.hpp"

namespace zelt::ingress {

namespace {

bool is_word_char(UChar32 c) { return c == '-' || c == '.' || c == '/' || c == '_' || (c >= 0 && u_isalnum(c)); }

}  // namespace

std::optional<std::string> next_intent_word(std::string_view text, std::size_t& offset) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  auto at = static_cast<std::int32_t>(offset);
  while (at < length) {
    std::int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (!is_word_char(c)) continue;
    std::int32_t end = at;
    while (end < length) {
      std::int32_t next = end;
      U8_NEXT(bytes, next, length, c);
      if (!is_word_char(c)) break;
      end = next;
    }
    at = end;
    if (end - start < 2) continue;
    offset = static_cast<std::size_t>(end);
    return base::unicode_lower(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  }
  offset = text.size();
  return std::nullopt;
}

std::vector<std::string> intent_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t offset = 0;
  while (auto word = next_intent_word(text, offset)) words.push_back(std::move(*word));
  return words;
}

bool is_letters_beyond_ascii(std::string_view word) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(word.data());
  const auto length = static_cast<std::int32_t>(word.size());
  std::int32_t at = 0;
  while (at < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c < 0x80 || !u_isalpha(c)) return false;
  }
  return length > 0;
}

}  // namespace zelt::ingress
