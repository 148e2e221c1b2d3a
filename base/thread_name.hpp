// Names of threads as the system tools show them. Linux allows at most 15 bytes; every thread
// name of the program is shortened here, the same way everywhere.
#pragma once

#include <cstddef>
#include <string_view>

namespace zelt::base {

// The Linux limit on a thread's name, in bytes (without the terminating zero).
inline constexpr std::size_t kThreadNameBytes = 15;

// `name` cut to kThreadNameBytes on a character boundary (a UTF-8 character is never split).
std::string_view thread_name_within_limit(std::string_view name);

// Names the calling thread `thread_name_within_limit(name)`. Best effort: a refusal of the system
// is ignored. Call it first thing in the thread's body.
void name_this_thread(std::string_view name);

}  // namespace zelt::base
