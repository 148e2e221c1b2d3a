// The times the store writes: whole Unix seconds from the system clock (0 before the epoch)
// unless the caller passes one, and the saturating age the note and knowledge scores decay by.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "base/time.hpp"

namespace zelt::memory_store {

inline std::int64_t store_now(std::optional<std::int64_t> now) {
  if (now) return *now;
  return static_cast<std::int64_t>(base::unix_now_secs());
}

// now - then in seconds, held at the 64-bit limits instead of overflowing.
inline std::int64_t saturating_age(std::int64_t now, std::int64_t then) {
  std::int64_t age = 0;
  if (__builtin_sub_overflow(now, then, &age))
    return then < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return age;
}

}  // namespace zelt::memory_store
