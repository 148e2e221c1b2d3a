#include "log/repeat_fold.hpp"

#include <fmt/format.h>

namespace zelt::log {

FoldOutcome fold_repeated_log_line(RepeatFoldState& state, const LogEntry& entry,
                                   std::string_view timestamp) {
  if (state.last && *state.last == entry) {
    ++state.repeats;
    state.last_repeat_at.assign(timestamp);
    return FoldOutcome{.repeat = true, .summary = std::nullopt};
  }
  FoldOutcome outcome;
  if (state.repeats > 0 && state.last) {
    outcome.summary = RepeatSummary{.level = state.last->level,
                                    .target = state.last->target,
                                    .count = state.repeats,
                                    .until = std::move(state.last_repeat_at)};
  }
  state.repeats = 0;
  state.last_repeat_at.clear();
  state.last = entry;
  return outcome;
}

std::string format_repeat_summary_line(std::string_view timestamp, const RepeatSummary& summary) {
  return fmt::format("[{}] [{:5}] [{}] ⟳ 上一行重复 {} 次（至 {}）\n", timestamp,
                     level_word(summary.level), summary.target, summary.count, summary.until);
}

}  // namespace zelt::log
