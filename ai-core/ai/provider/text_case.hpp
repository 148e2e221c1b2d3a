// Case folding for the name and phrase tests of the provider layer, and the character-based cuts
// that its log lines and messages use. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/text_case.hpp"

namespace zelt::provider {

// ASCII-only and full Unicode (simple) lower-casing, shared with the other layers.
using base::ascii_lower;
using base::unicode_lower;

// The first `count` characters (code points) of UTF-8 `text`; the whole text when shorter.
std::string_view first_chars(std::string_view text, std::size_t count);

// The number of characters (code points) of UTF-8 `text`.
std::size_t char_count(std::string_view text);

// The longest prefix of `text` of at most `max_bytes` bytes that does not end inside a UTF-8
// sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

}  // namespace zelt::provider
