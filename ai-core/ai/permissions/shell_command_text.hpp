// Two lexical views of a shell command line shared by the shell checks: the pieces between
// unquoted separators, and the normalised text in which case and white space no longer matter.
// Neither parses the shell grammar. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelt::permissions {

// The cut tests given to split_shell_unquoted, by Unicode scalar value. A pipe is only the
// vertical line U+007C (no look-alike such as U+00A6 or U+FF5C); a command separator is line
// feed, "&", ";" or "|" (not carriage return).
bool is_pipe_char(char32_t c);
bool is_command_separator_char(char32_t c);

// The pieces of `text` between the characters that `is_cut` accepts and that stand outside quotes
// and are not escaped by a backslash (a backslash inside single quotes escapes nothing). The cut
// characters are dropped; quotes and backslashes stay in the pieces; empty pieces are kept, also
// the last one. Ill-formed UTF-8 bytes are content and are never cut at.
std::vector<std::string> split_shell_unquoted(std::string_view text, bool (*is_cut)(char32_t));

// ASCII letters A to Z lower-cased and every run of Unicode white space replaced by one blank;
// nothing trimmed, so a leading or trailing run becomes one blank.
std::string normalize_command_text(std::string_view text);

}  // namespace zelt::permissions
