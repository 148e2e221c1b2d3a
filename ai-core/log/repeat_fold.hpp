// Folding of repeated main-log lines: a line equal to the previous one (same level, target and
// message) is counted instead of written, and the count is written as one summary line right
// before the next different line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "log/level.hpp"

namespace zelt::log {

struct LogEntry {
  Level level = Level::Info;
  std::string target;
  std::string message;
  bool operator==(const LogEntry&) const = default;
};

// The fold state of one log file. Not thread-safe: the file's lock guards it.
struct RepeatFoldState {
  std::optional<LogEntry> last;   // the last entry written or repeated; none at first
  std::uint64_t repeats = 0;      // repeats of `last` not written yet
  std::string last_repeat_at;     // time stamp of the latest of those repeats
};

// The summary of repeats that a new, different line brings out.
struct RepeatSummary {
  Level level = Level::Info;
  std::string target;
  std::uint64_t count = 0;
  std::string until;  // time stamp of the last repeat
  bool operator==(const RepeatSummary&) const = default;
};

// What to do with a new line.
struct FoldOutcome {
  bool repeat = false;                   // true: write nothing
  std::optional<RepeatSummary> summary;  // when not a repeat: a summary to write before the line
};

// Runs the fold for `entry` logged at `timestamp`, updating `state`.
FoldOutcome fold_repeated_log_line(RepeatFoldState& state, const LogEntry& entry,
                                   std::string_view timestamp);

// "[ts] [LEVEL] [target] ⟳ 上一行重复 N 次（至 until）" and a line feed; `timestamp` is that of the
// call that writes it.
std::string format_repeat_summary_line(std::string_view timestamp, const RepeatSummary& summary);

}  // namespace zelt::log
