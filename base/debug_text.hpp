// The one-line debug form of a text, used wherever the program shows a stored or failed value
// verbatim inside a longer line: the "Error: " line of the command line, and the diagnostic forms
// of schedules, probes and criteria. Keeping one helper means every such line escapes alike.
#pragma once

#include <string>
#include <string_view>

namespace zelt::base {

// Appends `text` (UTF-8) to `out` between double quotes. A double quote and a backslash get a
// backslash before them (a single quote does not); line feed, carriage return, tab and the zero
// character become \n, \r, \t and \0; every other control or format character, surrogate,
// private-use or unassigned code point, separator other than the plain space, and combining mark
// becomes \u{hex} (lower-case hex, no leading zeros). All other characters, Chinese included, are
// copied unchanged. A byte that is not part of valid UTF-8 is shown as \u{fffd}. The result never
// holds a line break.
void append_debug_quoted(std::string& out, std::string_view text);

// `append_debug_quoted` into a fresh string.
std::string debug_quoted(std::string_view text);

// `text` for showing as it stands, without quotes: its control characters (C0, DEL, C1) are
// escaped as append_debug_quoted escapes them (\n, \t, \0, \u{1b}) and a byte that is not valid
// UTF-8 is shown as \u{fffd}; everything else, quotes and backslashes included, stays as it is.
std::string escape_control_characters(std::string_view text);

}  // namespace zelt::base
