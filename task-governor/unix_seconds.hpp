// The governor's files and lists count time in signed Unix seconds; these two helpers read the
// clock in that form and take differences without overflow.
#pragma once

#include <cstdint>
#include <limits>

#include "base/time.hpp"

namespace zelt::governor {

// The system clock in whole Unix seconds (0 before 1970), as a signed 64-bit value.
inline std::int64_t unix_now_signed() {
  const std::uint64_t secs = base::unix_now_secs();
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(secs > kMax ? kMax : secs);
}

// now − then, saturating at the 64-bit limits.
inline std::int64_t seconds_between(std::int64_t then, std::int64_t now) {
  std::int64_t out = 0;
  if (!__builtin_sub_overflow(now, then, &out)) return out;
  return then < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace zelt::governor
