#include "ai/desktop/new_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/platform/unique_fd.hpp"

namespace zelt::desktop {

std::expected<void, std::error_code> write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(std::error_code(errno, std::generic_category()));
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::error_code error(errno, std::generic_category());
      ::unlink(path.c_str());
      return std::unexpected(error);
    }
    written += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace zelt::desktop
