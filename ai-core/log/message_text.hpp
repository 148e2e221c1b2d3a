// Shaping of message texts before they reach a log file: well-formed UTF-8, the length cut of the
// main log, and the one-line preview other code uses to quote a text inside a message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelt::log {

// The main log's message limit, in characters (Unicode scalar values).
inline constexpr std::size_t kMainLogMessageLimit = 300;

// `text` when it is well-formed UTF-8, otherwise its lossy decoding (each ill-formed sequence
// becomes U+FFFD). Log files stay readable as UTF-8 whatever bytes a caller passes.
std::string well_formed_text(std::string_view text);

// The number of characters of well-formed UTF-8 `text`.
std::size_t char_count(std::string_view text);

// `text` (well-formed UTF-8) unchanged when it has at most `limit` characters; otherwise its first
// `limit` characters followed by "…（截断，原长 N 字符）", N being its full character count.
std::string cut_log_message(std::string_view text, std::size_t limit = kMainLogMessageLimit);

// `text` trimmed of leading and trailing white space, each line feed replaced by a space (a
// carriage return stays), and, when more than `limit` characters remain, its first `limit`
// characters followed by "…". Ill-formed UTF-8 is decoded lossily first.
std::string single_line_preview(std::string_view text, std::size_t limit);

}  // namespace zelt::log
