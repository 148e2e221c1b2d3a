#include "agent/server/web_api/temp_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "agent/server/web_api/web_reply.hpp"
#include "base/uuid.hpp"
#include "i18n/localisation.hpp"

namespace zelt::web_api {

std::filesystem::path temp_file_path(std::string_view prefix, std::string_view suffix) {
  // The folder as the environment names it, unchecked: a folder that cannot hold the file makes
  // its creation fail with the system's own error.
  const char* named = std::getenv("TMPDIR");
  const std::filesystem::path folder = named != nullptr && *named != '\0' ? named : "/tmp";
  return folder / (std::string(prefix) + "-" + base::uuid_v4() + std::string(suffix));
}

std::expected<std::filesystem::path, std::string> write_temp_file(std::string_view prefix, std::string_view content) {
  const auto locale = i18n::current_locale();
  std::error_code ec;
  const auto path = temp_file_path(prefix);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return std::unexpected(localize_message_with_args(locale, "server-temp-create-failed",
                                                      "Failed to create a temporary file: {error}",
                                                      {{"error", std::strerror(errno)}}));
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string reason = std::strerror(n < 0 ? errno : EIO);
      ::close(fd);
      std::filesystem::remove(path, ec);
      return std::unexpected(localize_message_with_args(locale, "server-temp-write-failed",
                                                        "Failed to write the temporary file: {error}",
                                                        {{"error", reason}}));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    const std::string reason = std::strerror(errno);
    std::filesystem::remove(path, ec);
    return std::unexpected(localize_message_with_args(locale, "server-temp-write-failed",
                                                      "Failed to write the temporary file: {error}",
                                                      {{"error", reason}}));
  }
  return path;
}

}  // namespace zelt::web_api
