// Two lexical views of a shell command line shared by the shell checks: the pieces between
// unquoted separators, and the normalised text in which case and white space no longer matter.
// Neither parses the shell grammar. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelt::permissions {

// The pieces of `text` between the characters of `separators` that stand outside quotes and are
// not escaped by a backslash (a backslash inside single quotes escapes nothing). Quotes and
// backslashes stay in the pieces; empty pieces are kept, also the last one.
std::vector<std::string> split_shell_unquoted(std::string_view text, std::string_view separators);

// ASCII letters A to Z lower-cased and every run of Unicode white space replaced by one blank;
// nothing trimmed, so a leading or trailing run becomes one blank.
std::string normalize_command_text(std::string_view text);

// The words of `text` between runs of Unicode white space.
std::vector<std::string_view> split_unicode_words(std::string_view text);

}  // namespace zelt::permissions
