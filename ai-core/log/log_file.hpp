// One log file with its lock: the main log (messages cut to the limit, repeats folded) or the
// chat audit log (neither). The process keeps one of each (log.hpp); tests make their own with
// an injected clock and small rotation limits.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/time.hpp"
#include "log/level.hpp"
#include "log/message_text.hpp"
#include "log/repeat_fold.hpp"
#include "log/rotation.hpp"

namespace zelt::log {

enum class LogFileKind { Main, Chat };

struct LogFileOptions {
  base::WallClock clock = base::system_wall_clock();
  RotationLimits rotation;
  std::size_t message_limit = kMainLogMessageLimit;  // main log only
  ErrorLineSink error_lines;                          // rotation failures; standard error when empty
};

// "[ts] [LEVEL] [target] message" and a line feed, the level padded to five characters.
std::string format_log_line(std::string_view timestamp, Level level, std::string_view target,
                            std::string_view message);

class LogFile {
 public:
  LogFile(LogFileKind kind, std::filesystem::path path, LogFileOptions options = {});

  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Writes one line: takes the time stamp, redacts `message` (`redact_for_log`) and, for the main
  // log, cuts it to the limit, all before the lock (a main-log line given exactly as the one
  // before it counts as its repeat at once); then, under the lock, folds repeats (main log
  // only: a repeat writes nothing, a pending summary line goes right before the new line),
  // rotates the file when it is too large and appends. Never fails towards the caller: a failed
  // open or write loses the line. After a failure inside the lock (the counterpart of a lock
  // poisoned by a failed thread) every later line of this file is dropped. Any thread; lines of
  // one process never interleave, and lines of several processes writing the same file at once
  // are each written whole.
  void write(Level level, std::string_view target, std::string_view message);

  const std::filesystem::path& path() const { return path_; }
  bool poisoned() const { return poisoned_.load(std::memory_order_acquire); }

 private:
  const LogFileKind kind_;
  const std::filesystem::path path_;
  const LogFileOptions options_;
  std::mutex mu_;
  RepeatFoldState fold_;  // guarded by mu_
  // The last line of the main log as the caller gave it, before redaction and cutting (guarded by
  // mu_): the same text again is a repeat without being redacted again.
  std::optional<LogEntry> last_given_;
  std::atomic<bool> poisoned_{false};
};

}  // namespace zelt::log
