#include "base/file_time.hpp"

#include <chrono>

namespace zelt::base {

std::optional<std::int64_t> unix_nanos_of_file_time(std::filesystem::file_time_type time) {
  const auto since_epoch = std::chrono::file_clock::to_sys(time).time_since_epoch();
  if (since_epoch.count() < 0) return std::nullopt;
  return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

}  // namespace zelt::base
