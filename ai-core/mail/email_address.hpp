// The bare address of a mailbox text: what the mail envelope, the settings check and the task
// code take from "Name <a@b.c>", "a@b.c" or an address amid other words. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace zelt::mail {

// The text between the last "<" and a later ">" (trimmed, maybe empty); else the first span
// around an "@" of the characters an address holds (letters, digits and "._%+-" before it,
// letters, digits and ".-" after it) whose last "." is followed by two characters or more; else
// the trimmed text without the quotes and brackets, "," and ";" at its ends. Empty when nothing
// is left, which callers treat as no address.
std::string extract_email_address(std::string_view text);

}  // namespace zelt::mail
