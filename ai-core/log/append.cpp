#include "log/append.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "log/file_descriptor.hpp"

namespace zelt::log {
Result<void> append_log_bytes(const std::filesystem::path& path, std::string_view bytes) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(os_error(errno));
  // A refused lock only loses the guard against a concurrent rotation; the line still goes out.
  lock_whole_file(fd.get(), LOCK_SH);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(os_error(errno));
    if (n == 0) return std::unexpected(os_error(EIO));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace zelt::log
