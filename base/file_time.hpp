// A file's modification time in the form every stored copy of a file keeps it: nanoseconds since
// the Unix epoch. The C++ library's file clock counts from an epoch of its own, so a file time is
// always converted here before it is stored or compared. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace zelt::base {

// Nanoseconds since the Unix epoch of `time` (as `last_write_time` reports it); none for a time
// before the epoch.
std::optional<std::int64_t> unix_nanos_of_file_time(std::filesystem::file_time_type time);

}  // namespace zelt::base
