// How often each custom tool was used and when last: the small JSON file custom_tool_stats.json
// in the data directory's `ai` folder, read by the custom tool operations and the self-evolution
// code, and raised by the dispatcher after it ran a custom tool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/record/record.hpp"
#include "base/time.hpp"

namespace zelt::tools {

// Both keys may be missing, so an entry written by hand as {} reads as unused instead of turning
// the whole file into an empty store that the next use would overwrite.
struct ToolUsage {
  std::uint64_t use_count = 0;      // stops at the largest value
  std::int64_t last_used_secs = 0;  // Unix seconds; 0 before 1970
  bool operator==(const ToolUsage&) const = default;
};

constexpr auto record_fields(record::of<ToolUsage>) {
  using R = ToolUsage;
  return record::describe<R>("ToolUsage", record::defaults, record::field("use_count", &R::use_count),
                             record::field("last_used_secs", &R::last_used_secs));
}

// The whole file: one entry per custom tool name.
struct ToolUsageStore {
  std::map<std::string, ToolUsage> stats;
  bool operator==(const ToolUsageStore&) const = default;
};

constexpr auto record_fields(record::of<ToolUsageStore>) {
  return record::describe<ToolUsageStore>("ToolUsageStore",
                                          record::field("stats", &ToolUsageStore::stats, record::default_value));
}

// The statistics of the file's JSON text, or the read error.
Result<ToolUsageStore> custom_tool_stats_from_json(std::string_view text);

// data_dir()/ai/custom_tool_stats.json, resolved anew at every call.
std::filesystem::path custom_tool_stats_path();

// The statistics on disk; empty when the file is missing, unreadable or not a valid record.
// Logs nothing.
ToolUsageStore load_custom_tool_stats();

// Counts one use of `tool` at `now` (whole seconds since 1970) and writes the file anew (two
// blanks a level, `use_count` before `last_used_secs`) through a temporary file. Serialised
// between the threads of the process; a write failure is dropped.
void record_custom_tool_use(std::string_view tool, const base::WallClock& now = base::system_wall_clock());

}  // namespace zelt::tools
