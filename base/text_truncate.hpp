// Bounding a text by its number of characters, with a visible mark where it was cut, for texts
// that go into model requests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelt::base {

// The mark appended to a cut text: a line feed, "…(truncated)…" and a line feed (15 characters,
// 19 bytes).
inline constexpr std::string_view kTruncationMarker = "\n\u2026(truncated)\u2026\n";

// The number of characters (Unicode scalar values) of UTF-8 `text`: every byte that is not a
// continuation byte starts one.
std::size_t count_chars(std::string_view text);

// `text` itself when it holds at most `limit` characters (moved back, never copied); otherwise its
// first `limit` characters, cut between two characters, followed by kTruncationMarker. Pure; any
// thread.
std::string truncate_with_marker(std::string text, std::size_t limit);

// The first `limit` characters of UTF-8 `text` (all of it when it is shorter), cut between two
// characters.
std::string_view prefix_chars(std::string_view text, std::size_t limit);

// The last `limit` characters of UTF-8 `text` (all of it when it is shorter), cut between two
// characters.
std::string_view suffix_chars(std::string_view text, std::size_t limit);

// `text` when it holds at most `limit` characters, else its first `limit` characters followed by
// `suffix` (such as "…").
std::string cut_chars(std::string_view text, std::size_t limit, std::string_view suffix);

// `text` when it holds at most `limit` characters, else its first `limit` characters followed by
// "…" (U+2026): the one-line cut of reports, audits and probe outputs.
std::string truncate_chars(std::string_view text, std::size_t limit);

// The longest prefix of UTF-8 `text` within `limit` bytes that ends on a character boundary (all
// of it when it fits).
std::string_view prefix_bytes(std::string_view text, std::size_t limit);

// `text` when it holds at most `limit` bytes; otherwise its longest prefix that ends on a
// character boundary within `limit` bytes, followed by "…\n（仅显示前 {bytes kept} 字节，共
// {characters of the whole text} 字符）". For long outputs shown or logged in part. Pure.
std::string truncate_with_note(std::string_view text, std::size_t limit);

}  // namespace zelt::base
