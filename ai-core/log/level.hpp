// The three levels of a log line and their words as the files show them.
#pragma once

#include <string_view>

namespace zelt::log {

enum class Level { Info, Warn, Error };

// "INFO", "WARN" or "ERROR".
std::string_view level_word(Level level);

// "WARN" gives Warn, "ERROR" gives Error, every other word (exact, case-sensitive) Info: the
// mapping of the level words that the base library's early log hands over.
Level level_from_word(std::string_view word);

}  // namespace zelt::log
