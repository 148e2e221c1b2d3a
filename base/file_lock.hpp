// Locks between processes: an exclusive flock on a sibling ".lock" file. Two handles exclude each
// other even inside one process (flock locks belong to the open file, unlike fcntl record locks).
// The lock file itself is left in place; removing it would let two holders lock different files.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "base/error.hpp"

namespace zelt::base {

class FileLock {
 public:
  // "<file>.lock": the lock file that guards `file`.
  static std::filesystem::path sibling_lock_path(const std::filesystem::path& file);

  // Takes the lock on `lock_file` without waiting, creating the file and its folders (mode 0700)
  // when missing. Nothing (no error) when another handle holds it; an error carries the operating
  // system's message when the lock file cannot be opened.
  static Result<std::optional<FileLock>> try_lock(const std::filesystem::path& lock_file);

  // The same, retrying until `timeout` has passed, for callers whose contract says they wait.
  static Result<std::optional<FileLock>> lock_within(const std::filesystem::path& lock_file,
                                                     std::chrono::milliseconds timeout);

  // Takes the lock on `lock_file`, waiting as long as another handle holds it (a blocking flock),
  // for the few locks whose contract says they are waited for without a limit. Creates the file
  // as try_lock does; an error carries the operating system's message. Never call it on a thread
  // that must not block (a network thread).
  static Result<FileLock> lock(const std::filesystem::path& lock_file);

  // The same, as a shared lock: any number of shared holders at once, excluded only by an
  // exclusive one (try_lock, lock_within, lock). For work that many processes may do at once while
  // a clean-up of what they leave must wait until none does.
  static Result<FileLock> lock_shared(const std::filesystem::path& lock_file);

  // `try_lock` on `sibling_lock_path(file)`.
  static Result<std::optional<FileLock>> try_lock_sibling(const std::filesystem::path& file);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();  // releases the lock

  // Releases the lock now; the object then holds nothing.
  void unlock();

  bool held() const { return fd_ >= 0; }
  const std::filesystem::path& path() const { return path_; }

 private:
  FileLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  static Result<FileLock> wait_for(const std::filesystem::path& lock_file, int operation);

  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace zelt::base
