// The skill usage statistics: per skill id how often and when it was last used, and whether the
// user pinned it or it was archived as idle. One small file, `skill_stats.json` in the data
// directory's `ai` folder, shared by every session and process; each operation loads the whole
// file, changes the value and writes it back. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::skills {

// One skill's entry; a skill without one counts as all defaults.
struct SkillStats {
  std::uint64_t use_count = 0;
  // Seconds since the Unix epoch of the last recorded use; 0: never used.
  std::int64_t last_used_secs = 0;
  bool pinned = false;
  bool archived = false;
  bool operator==(const SkillStats&) const = default;
};

constexpr auto record_fields(record::of<SkillStats>) {
  using R = SkillStats;
  using record::field;
  return record::describe<R>("SkillStats", record::defaults, field("use_count", &R::use_count),
                             field("last_used_secs", &R::last_used_secs), field("pinned", &R::pinned),
                             field("archived", &R::archived));
}

// The whole file: the entries by skill id.
struct SkillStatsStore {
  std::map<std::string, SkillStats> stats;
  bool operator==(const SkillStatsStore&) const = default;
};

constexpr auto record_fields(record::of<SkillStatsStore>) {
  using R = SkillStatsStore;
  using record::field;
  return record::describe<R>("SkillStatsStore", record::defaults, field("stats", &R::stats));
}

// The data directory's "ai/skill_stats.json".
std::filesystem::path skill_stats_path();

// The statistics of the file; a missing file gives empty statistics, an unreadable or malformed
// one is copied aside as "skill_stats.json.corrupt.bak" (one warning) and gives empty statistics.
// Never fails.
SkillStatsStore load_skill_stats();

// Writes the statistics as JSON indented by two blanks, creating the `ai` folder when needed,
// through a temporary file (a reader never meets a half-written file). The operating system's
// error text on failure. No lock: of two saves at once the last wins.
Result<void> save_skill_stats(const SkillStatsStore& store);

// Takes the entry of `skill_id` (creating an all-default one) and sets `pinned`; pinning also
// clears `archived`, unpinning leaves it.
void set_skill_pinned_flag(SkillStatsStore& store, std::string_view skill_id, bool pinned);

}  // namespace zelt::skills
