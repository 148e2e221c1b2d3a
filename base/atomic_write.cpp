#include "base/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <vector>
#include <cerrno>
#include <string>
#include <system_error>

#include "base/atomic_write_internal.hpp"
#include "base/utf8.hpp"

namespace zelt::base {
namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> write_counter{0};

Error os_error(int err) { return Error(std::error_code(err, std::system_category()).message()); }

// Creates `dir` and its missing parents; the folders made here get `mode` exactly.
Result<void> create_folders(const fs::path& dir, std::optional<mode_t> mode) {
  if (!mode) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(Error(ec.message()));
    return {};
  }
  std::vector<fs::path> missing;
  for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
    struct stat st;
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return std::unexpected(os_error(ENOTDIR));
      break;
    }
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), *mode) != 0 && errno != EEXIST) return std::unexpected(os_error(errno));
    ::chmod(it->c_str(), *mode);  // mkdir applies the umask; the caller asked for this mode exactly
  }
  return {};
}

Result<void> write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    if (n == 0) return std::unexpected(Error("failed to write whole buffer"));
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

Result<void> write_temp(const fs::path& temp, std::string_view bytes, std::optional<mode_t> mode) {
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode.value_or(0666));
  if (fd < 0) return std::unexpected(os_error(errno));
  Result<void> r;
  if (mode && ::fchmod(fd, *mode) != 0) r = std::unexpected(os_error(errno));
  if (r) r = write_all(fd, bytes);
  if (r && ::fsync(fd) != 0) r = std::unexpected(os_error(errno));
  if (::close(fd) != 0 && r) r = std::unexpected(os_error(errno));
  return r;
}

// The mode a replacement must carry: the caller's, else that of the file being replaced.
std::optional<mode_t> replacement_mode(const fs::path& target, std::optional<mode_t> wanted) {
  if (wanted) return wanted;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return std::nullopt;
}

Result<void> write_through_temp(const fs::path& target, std::string_view bytes,
                                std::optional<mode_t> file_mode, std::optional<mode_t> dir_mode,
                                const detail::RenameFn& rename) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  ZELT_TRY(create_folders(folder, dir_mode));

  fs::path temp = atomic_write_temp_path(target, ".tmp");
  Result<void> r = write_temp(temp, bytes, replacement_mode(target, file_mode));
  if (r) r = detail::replace_with(temp, target, rename);
  if (!r) ::unlink(temp.c_str());
  return r;
}

}  // namespace

namespace detail {

int posix_rename(const fs::path& from, const fs::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

Result<void> replace_with(const fs::path& temp, const fs::path& target, const RenameFn& rename) {
  int first = rename(temp, target);
  if (first == 0) return {};

  // Some targets refuse to be replaced but may still be moved away (a file held open elsewhere);
  // move the old content to a backup name, put the new file in place, then drop the backup.
  // A folder is never moved aside: replacing a folder by a file is not what a write means.
  struct stat st;
  if (::lstat(target.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::unexpected(os_error(first));

  fs::path backup = atomic_write_temp_path(target, ".old");
  if (int err = rename(target, backup); err != 0) return std::unexpected(os_error(err));
  if (int err = rename(temp, target); err != 0) {
    rename(backup, target);  // best effort: otherwise the old content stays in the backup file
    return std::unexpected(os_error(err));
  }
  ::unlink(backup.c_str());
  return {};
}

Result<void> atomic_write_with(const fs::path& target, std::string_view bytes,
                               const RenameFn& rename) {
  return write_through_temp(target, bytes, std::nullopt, std::nullopt, rename);
}

}  // namespace detail

fs::path atomic_write_temp_path(const fs::path& target, std::string_view suffix) {
  std::string name = target.filename().native();
  if (name.empty() || !is_valid_utf8(name)) name = "file";
  std::uint64_t n = write_counter.fetch_add(1);
  std::string temp_name = "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(n);
  temp_name += suffix;
  fs::path folder = target.parent_path();
  return folder.empty() ? fs::path(temp_name) : folder / temp_name;
}

Result<void> atomic_write(const fs::path& target, std::string_view bytes) {
  return write_through_temp(target, bytes, std::nullopt, std::nullopt, detail::posix_rename);
}

Result<void> atomic_write_bytes(const fs::path& target, std::span<const std::uint8_t> bytes) {
  return atomic_write(target,
                      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Result<void> atomic_write_str(const fs::path& target, std::string_view text) {
  return atomic_write(target, text);
}

Result<void> atomic_write_owner_only(const fs::path& target, std::string_view bytes) {
  return write_through_temp(target, bytes, mode_t{0600}, mode_t{0700}, detail::posix_rename);
}

}  // namespace zelt::base
