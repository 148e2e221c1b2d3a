#include "ai/secret_guard/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "base/atomic_write.hpp"

namespace zelt::secret_guard {
namespace {

std::string os_message(int code) { return std::system_category().message(code); }

}  // namespace

Result<void> create_private_folders(const std::filesystem::path& folder) {
  if (folder.empty()) return {};
  std::vector<std::filesystem::path> missing;
  std::filesystem::path at = folder;
  std::error_code ec;
  while (!at.empty() && !std::filesystem::exists(at, ec)) {
    missing.push_back(at);
    if (!at.has_parent_path() || at.parent_path() == at) break;
    at = at.parent_path();
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(Error(os_message(errno)));
  }
  if (!std::filesystem::is_directory(folder, ec))
    return std::unexpected(Error(ec ? ec.message() : os_message(ENOTDIR)));
  return {};
}

Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(Error(os_message(errno)));
  }
  std::string bytes;
  char buffer[16384];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return std::unexpected(Error(os_message(code)));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(bytes));
}

Result<CreateOutcome> create_new_private_file(const std::filesystem::path& path,
                                              std::string_view bytes, bool* write_error) {
  if (write_error) *write_error = false;
  if (std::filesystem::exists(path)) return CreateOutcome::AlreadyExists;
  // The content goes into a temporary file first and is then linked into place: link() fails
  // when the name exists, like an exclusive create, but a reader never sees the file half written.
  const auto temp = base::atomic_write_temp_path(path, ".new");
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(Error(os_message(errno)));
  // The umask may have narrowed the mode further, never widened it; make it exact.
  ::fchmod(fd, 0600);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      if (write_error) *write_error = true;
      return std::unexpected(Error(os_message(code)));
    }
    done += static_cast<std::size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  const int linked = ::link(temp.c_str(), path.c_str());
  const int code = errno;
  ::unlink(temp.c_str());
  if (linked != 0) {
    if (code == EEXIST) return CreateOutcome::AlreadyExists;
    return std::unexpected(Error(os_message(code)));
  }
  return CreateOutcome::Created;
}

Result<void> write_private_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  return base::atomic_write_owner_only(path, bytes);
}

}  // namespace zelt::secret_guard
