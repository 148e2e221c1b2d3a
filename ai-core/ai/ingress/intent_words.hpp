// The word tokens of a text, as the intent phrase matching compares them: longest runs of Unicode
// letters and digits and of "-", ".", "/" and "_", every other character separating them; runs of
// a single byte (one ASCII character) are no word, a single Chinese character is. Words come
// lower-cased. Pure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::ingress {

// The next word of `text` at or after byte `offset`, which moves past it; nothing at the end.
std::optional<std::string> next_intent_word(std::string_view text, std::size_t& offset);

// Every word of `text` in order.
std::vector<std::string> intent_words(std::string_view text);

// Whether `word` is not empty and every character of it is a letter beyond ASCII (Chinese, say):
// no ASCII character, digit or separator.
bool is_letters_beyond_ascii(std::string_view word);

}  // namespace zelt::ingress
