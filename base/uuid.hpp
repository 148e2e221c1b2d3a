// Random identifiers in the UUID text form (lower-case hexadecimal, hyphenated, 36 characters),
// from the operating system's random source. Version 4 names conversations; version 7 starts
// with the time in milliseconds, so ids of messages added later sort later.
#pragma once

#include <cstdint>
#include <string>

namespace zelt::base {

// A random version-4 UUID. A failing random source ends the process: nothing may go on with a
// predictable id.
std::string uuid_v4();

// A version-7 UUID for `unix_millis` (the current time when not given), the rest random.
std::string uuid_v7();
std::string uuid_v7_at(std::uint64_t unix_millis);

}  // namespace zelt::base
