#include "ai/secret_guard/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/atomic_write.hpp"
#include "base/private_folders.hpp"

namespace zelt::secret_guard {
namespace {

std::string os_message(int code) { return std::system_category().message(code); }

}  // namespace

Result<CreateOutcome> create_new_private_file(const std::filesystem::path& path,
                                              std::string_view bytes, bool* write_error) {
  if (write_error) *write_error = false;
  if (std::filesystem::exists(path)) return CreateOutcome::AlreadyExists;
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  ZELT_TRY(base::make_folder_private(folder));
  base::remove_stale_staging_files(path);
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
  base::sync_folder_of(path);
  return CreateOutcome::Created;
}

}  // namespace zelt::secret_guard
