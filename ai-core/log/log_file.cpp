#include "log/log_file.hpp"

#include <utility>

#include <fmt/format.h>

#include "log/append.hpp"
#include "log/redaction.hpp"

namespace zelt::log {
namespace {

// The file whose lock this thread holds, if any. A failure raised inside the lock (std::terminate
// from the standard library) runs the failure hook, which logs; that line must be dropped rather
// than wait forever for a lock its own thread holds.
thread_local const LogFile* t_writing = nullptr;

class WritingMarker {
 public:
  explicit WritingMarker(const LogFile* file) { t_writing = file; }
  ~WritingMarker() { t_writing = nullptr; }
  WritingMarker(const WritingMarker&) = delete;
  WritingMarker& operator=(const WritingMarker&) = delete;
};

}  // namespace

std::string format_log_line(std::string_view timestamp, Level level, std::string_view target,
                            std::string_view message) {
  return fmt::format("[{}] [{:5}] [{}] {}\n", timestamp, level_word(level), target, message);
}

LogFile::LogFile(LogFileKind kind, std::filesystem::path path, LogFileOptions options)
    : kind_(kind), path_(std::move(path)), options_(std::move(options)) {}

void LogFile::write(Level level, std::string_view target, std::string_view message) {
  if (poisoned() || t_writing == this) return;
  try {
    const std::string timestamp = base::local_timestamp_at(options_.clock());
    if (kind_ == LogFileKind::Main) {
      // A line logged again and again (one per model request) costs no second redaction: the same
      // text redacts to the same line, which the fold counts.
      std::lock_guard lock(mu_);
      if (poisoned()) return;
      if (last_given_ && fold_.last && last_given_->level == level && last_given_->target == target &&
          last_given_->message == message) {
        (void)fold_repeated_log_line(fold_, LogEntry(*fold_.last), timestamp);
        return;
      }
    }
    std::string text = redact_for_log(message);
    if (kind_ == LogFileKind::Main) text = cut_log_message(text, options_.message_limit);
    const std::string target_text = well_formed_text(target);

    std::lock_guard lock(mu_);
    if (poisoned()) return;
    WritingMarker marker(this);
    try {
      std::string bytes;
      if (kind_ == LogFileKind::Main) {
        FoldOutcome fold = fold_repeated_log_line(
            fold_, LogEntry{.level = level, .target = target_text, .message = text}, timestamp);
        last_given_ = LogEntry{.level = level, .target = std::string(target), .message = std::string(message)};
        if (fold.repeat) return;
        // The summary and the line that ended the repeats go out in one write, so they stay
        // together even while other processes append to the same file.
        if (fold.summary) bytes = format_repeat_summary_line(timestamp, *fold.summary);
      }
      bytes += format_log_line(timestamp, level, target_text, text);
      rotate_log_file(path_, options_.rotation, options_.error_lines);
      (void)append_log_bytes(path_, bytes);
    } catch (...) {
      poisoned_.store(true, std::memory_order_release);
    }
  } catch (...) {
    // Out of memory before the lock: this line is lost, the file stays usable.
  }
}

}  // namespace zelt::log
