#include "base/file_stamp.hpp"

#include <sys/stat.h>

#include <chrono>

namespace zelt::base {

namespace {

// Far beyond the step of any file system's clock, and of a wall clock corrected meanwhile by a
// little; a file written this long before it was read is trusted by its stamp.
constexpr std::int64_t kSettleNs = 2'000'000'000;

std::int64_t nanos(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

}  // namespace

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{.device = static_cast<std::uint64_t>(st.st_dev),
                   .inode = static_cast<std::uint64_t>(st.st_ino),
                   .size = static_cast<std::uint64_t>(st.st_size),
                   .modified_ns = nanos(st.st_mtim),
                   .changed_ns = nanos(st.st_ctim)};
}

std::int64_t wall_clock_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool stamp_settled(const FileStamp& stamp, std::int64_t taken_ns) {
  return stamp.modified_ns < taken_ns - kSettleNs && stamp.changed_ns < taken_ns - kSettleNs;
}

}  // namespace zelt::base
