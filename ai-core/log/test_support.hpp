// Test helpers of the log library: a clock that moves on by one second per reading, reading a
// file whole, and running code in a forked child process. Header-only; used by the tests only.
#pragma once

#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/time.hpp"

namespace zelt::log::testing {

// Readings start at 2025-03-07 14:05:09 UTC and advance by one second each.
class SteppingClock {
 public:
  SteppingClock() : next_(std::make_shared<base::WallTime>(start())) {}

  static base::WallTime start() {
    return base::WallTime(std::chrono::seconds(1741356309));
  }
  // The time stamp text of the reading with index `i` (0 for the first).
  static std::string stamp(int i) {
    return base::local_timestamp_at(start() + std::chrono::seconds(i));
  }

  base::WallClock clock() const {
    auto next = next_;
    return [next] {
      const auto now = *next;
      *next += std::chrono::seconds(1);
      return now;
    };
  }

 private:
  std::shared_ptr<base::WallTime> next_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || !in) return bytes;
  bytes.resize(size);
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct ChildResult {
  std::optional<int> exit_code;  // none when a signal ended the child
  std::string stderr_text;
};

// Runs `body` in a forked child whose standard error goes to a file; the child's exit code is
// the value `body` returns (or the code of the exit it calls itself). The child never returns
// into the test framework.
inline ChildResult run_in_child(const std::function<int()>& body) {
  char pattern[] = "/tmp/zelt-log-child-stderr-XXXXXX";
  const int err_fd = ::mkstemp(pattern);
  if (err_fd < 0) std::abort();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err_fd, STDERR_FILENO);
    int code = 99;
    try {
      code = body();
    } catch (...) {
      code = 98;
    }
    std::_Exit(code);
  }
  ::close(err_fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ChildResult result;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  result.stderr_text = read_file(pattern);
  ::unlink(pattern);
  return result;
}

// How often `text` stands in `all`, overlapping places counted.
inline std::size_t count_text(std::string_view all, std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
  return n;
}

}  // namespace zelt::log::testing
