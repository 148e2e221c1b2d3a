#include "base/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include "base/private_folders.hpp"

namespace zelt::base {
namespace fs = std::filesystem;

namespace {

// Opens the lock file; -1 with errno on failure.
int open_lock_file(const fs::path& lock_file) {
  if (lock_file.has_parent_path()) (void)create_private_folders(lock_file.parent_path());
  int fd;
  do {
    fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

fs::path FileLock::sibling_lock_path(const fs::path& file) {
  fs::path p = file;
  p += ".lock";
  return p;
}

Result<std::optional<FileLock>> FileLock::try_lock(const fs::path& lock_file) {
  int fd = open_lock_file(lock_file);
  if (fd < 0) return std::unexpected(os_error(errno));
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return std::optional<FileLock>(FileLock(fd, lock_file));
  int err = errno;
  ::close(fd);
  if (err == EWOULDBLOCK) return std::optional<FileLock>();
  return std::unexpected(os_error(err));
}

// Takes the lock of kind `operation` (LOCK_EX or LOCK_SH) on `lock_file`, waiting for it.
Result<FileLock> FileLock::wait_for(const fs::path& lock_file, int operation) {
  int fd = open_lock_file(lock_file);
  if (fd < 0) return std::unexpected(os_error(errno));
  int rc;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return FileLock(fd, lock_file);
  const int err = errno;
  ::close(fd);
  return std::unexpected(os_error(err));
}

Result<FileLock> FileLock::lock(const fs::path& lock_file) { return wait_for(lock_file, LOCK_EX); }

Result<FileLock> FileLock::lock_shared(const fs::path& lock_file) { return wait_for(lock_file, LOCK_SH); }

Result<std::optional<FileLock>> FileLock::lock_within(const fs::path& lock_file,
                                                      std::chrono::milliseconds timeout) {
  // flock has no timed wait; poll with a growing pause, bounded so a released lock is noticed
  // within a few tens of milliseconds.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::chrono::milliseconds pause(1);
  for (;;) {
    auto attempt = try_lock(lock_file);
    if (!attempt || *attempt) return attempt;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return attempt;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(25));
  }
}

Result<std::optional<FileLock>> FileLock::try_lock_sibling(const fs::path& file) {
  return try_lock(sibling_lock_path(file));
}

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    unlock();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

FileLock::~FileLock() { unlock(); }

void FileLock::unlock() {
  if (fd_ >= 0) {
    ::close(fd_);  // closing the only descriptor of the open file releases its flock
    fd_ = -1;
  }
}

}  // namespace zelt::base
