// Watching one folder for changes of its direct entries (not of sub-folders): a file created,
// written or removed. What the system expects of the platform's folder-change notification; on
// Linux it is an inotify instance. Owned by one thread; move-only.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/platform/unique_fd.hpp"

namespace zelt::platform {

// Other: any change that is none of the three (attributes read, the watch itself ended).
enum class FileChangeKind { Created, Modified, Removed, Other };

struct FileChange {
  FileChangeKind kind = FileChangeKind::Other;
  std::string name;  // the entry's name inside the folder; empty for the folder itself
};

class FileChangeWatcher {
 public:
  // A watcher that watches nothing yet; the error carries the system's message.
  static Result<FileChangeWatcher> create();

  // Adds `folder` (its direct entries only); the error carries the system's message.
  Result<void> watch(const std::filesystem::path& folder);

  // Waits up to `timeout` for changes and returns those that came (none after a time-out). Renames
  // count as a removal from the old name and a creation under the new one.
  Result<std::vector<FileChange>> wait(std::chrono::milliseconds timeout);

 private:
  explicit FileChangeWatcher(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace zelt::platform
