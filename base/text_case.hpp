// Case changes for the name, phrase and command tests of every layer: ASCII-only and full
// Unicode (simple) lower-casing. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace zelt::base {

// `text` with ASCII letters lower-cased; other bytes unchanged.
std::string ascii_lower(std::string_view text);

// Whether `a` and `b` are equal when ASCII letters are compared without case.
bool ascii_iequals(std::string_view a, std::string_view b);

// `text` with every letter in its Unicode (simple) lower-case form. Invalid UTF-8 sequences are
// kept as they are.
std::string unicode_lower(std::string_view text);

}  // namespace zelt::base
