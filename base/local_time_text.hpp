// The local time of a count of seconds since 1970 as text, for any time the system's calendar
// holds (far beyond the range of a clock's time point). Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zelt::base {

// The local time of `unix_seconds` in a strftime `format` (at most 63 bytes of result).
std::string local_time_text_of_unix(std::int64_t unix_seconds, const char* format);

// The same, or none when the local calendar cannot hold `unix_seconds` (its year out of range).
std::optional<std::string> checked_local_time_text_of_unix(std::int64_t unix_seconds, const char* format);

}  // namespace zelt::base
