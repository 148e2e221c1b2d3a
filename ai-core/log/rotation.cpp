#include "log/rotation.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "log/file_descriptor.hpp"

namespace zelt::log {
namespace {

std::string os_message(int err) { return std::error_code(err, std::system_category()).message(); }

// Reads exactly `size` bytes at `offset` into `out` (fewer only at the end of the file).
bool read_at(int fd, std::uint64_t offset, std::size_t size, std::string& out) {
  out.resize(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out.data() + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return true;
}

// Cuts the locked file `fd` of `size` bytes; gives errno on failure, 0 on success.
int cut_file(int fd, std::uint64_t size, const RotationLimits& limits) {
  if (limits.keep_bytes >= size) return 0;
  const std::uint64_t window_start = size - limits.keep_bytes;
  std::string window;
  if (!read_at(fd, window_start, static_cast<std::size_t>(limits.search_bytes), window)) return errno;
  std::uint64_t cut = window_start;
  if (const auto lf = window.find('\n'); lf != std::string::npos) cut = window_start + lf + 1;

  std::string kept;
  if (!read_at(fd, cut, static_cast<std::size_t>(size - cut), kept)) return errno;
  if (::ftruncate(fd, 0) != 0) return errno;
  std::size_t done = 0;
  while (done < kept.size()) {
    const ssize_t n = ::pwrite(fd, kept.data() + done, kept.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

std::filesystem::path rotation_copy_path(const std::filesystem::path& log_path) {
  auto copy = log_path;
  copy.replace_extension("log.1");
  return copy;
}

void write_error_line(std::string_view line) {
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void rotate_log_file(const std::filesystem::path& log_path, const RotationLimits& limits,
                     const ErrorLineSink& report) {
  // The common case costs one stat and no lock.
  struct stat st {};
  if (::stat(log_path.c_str(), &st) != 0) return;
  if (static_cast<std::uint64_t>(st.st_size) <= limits.max_bytes) return;

  const auto emit = [&](std::string line) {
    if (report) report(line);
    else write_error_line(line);
  };

  FileDescriptor fd(::open(log_path.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) {
    emit(fmt::format("zelt-agent: 日志截断失败: {}\n", os_message(errno)));
    return;
  }
  // Should the file system refuse locks, rotating unguarded still beats a file that grows forever.
  lock_whole_file(fd.get(), LOCK_EX);
  // Another process may have rotated while this one waited for the lock.
  if (::fstat(fd.get(), &st) != 0) {
    emit(fmt::format("zelt-agent: 日志截断失败: {}\n", os_message(errno)));
    return;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size <= limits.max_bytes) return;

  std::error_code ec;
  std::filesystem::copy_file(log_path, rotation_copy_path(log_path),
                             std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) emit(fmt::format("zelt-agent: 日志轮转备份失败（继续截断）: {}\n", ec.message()));

  if (const int err = cut_file(fd.get(), size, limits); err != 0)
    emit(fmt::format("zelt-agent: 日志截断失败: {}\n", os_message(err)));
}

}  // namespace zelt::log
