// Case folding for the name and phrase tests of the provider layer, and the character-based cuts
// that its log lines and messages use. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelt::provider {

// `text` with ASCII letters lower-cased; other bytes unchanged.
std::string ascii_lower(std::string_view text);

// `text` with every letter in its Unicode (simple) lower-case form. Invalid UTF-8 sequences are
// kept as they are.
std::string unicode_lower(std::string_view text);

// The first `count` characters (code points) of UTF-8 `text`; the whole text when shorter.
std::string_view first_chars(std::string_view text, std::size_t count);

// The number of characters (code points) of UTF-8 `text`.
std::size_t char_count(std::string_view text);

// The longest prefix of `text` of at most `max_bytes` bytes that does not end inside a UTF-8
// sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

}  // namespace zelt::provider
