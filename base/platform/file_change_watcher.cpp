#include "base/platform/file_change_watcher.hpp"

#include <poll.h>
#include <sys/inotify.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace zelt::platform {
namespace {

// Writes show up as modifications and as the end of a write; attribute changes (a touch) count
// as modifications too.
constexpr std::uint32_t kWatchedEvents = IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
                                         IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF;

FileChangeKind kind_of(std::uint32_t mask) {
  if ((mask & (IN_CREATE | IN_MOVED_TO)) != 0) return FileChangeKind::Created;
  if ((mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) != 0) return FileChangeKind::Modified;
  if ((mask & (IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) return FileChangeKind::Removed;
  return FileChangeKind::Other;
}

Error system_error_now() { return Error(std::error_code(errno, std::generic_category()).message()); }

}  // namespace

Result<FileChangeWatcher> FileChangeWatcher::create() {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return std::unexpected(system_error_now());
  return FileChangeWatcher(UniqueFd(fd));
}

Result<void> FileChangeWatcher::watch(const std::filesystem::path& folder) {
  if (::inotify_add_watch(fd_.get(), folder.c_str(), kWatchedEvents | IN_ONLYDIR) < 0)
    return std::unexpected(system_error_now());
  return {};
}

Result<std::vector<FileChange>> FileChangeWatcher::wait(std::chrono::milliseconds timeout) {
  std::vector<FileChange> changes;
  pollfd ready{fd_.get(), POLLIN, 0};
  const int polled = ::poll(&ready, 1, static_cast<int>(timeout.count()));
  if (polled < 0) {
    if (errno == EINTR) return changes;
    return std::unexpected(system_error_now());
  }
  if (polled == 0) return changes;
  alignas(inotify_event) std::array<char, 16384> buffer;
  for (;;) {
    const ssize_t got = ::read(fd_.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EAGAIN || errno == EINTR) break;
      return std::unexpected(system_error_now());
    }
    if (got == 0) break;
    for (ssize_t at = 0; at < got;) {
      inotify_event event;
      std::memcpy(&event, buffer.data() + at, sizeof event);
      const char* name = buffer.data() + at + sizeof event;
      changes.push_back(FileChange{kind_of(event.mask), event.len > 0 ? std::string(name) : std::string()});
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
  return changes;
}

}  // namespace zelt::platform
