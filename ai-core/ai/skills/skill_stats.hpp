// The skill usage statistics: per skill id how often and when it was last used, and whether the
// user pinned it or it was archived as idle. One small file, `skill_stats.json` in the data
// directory's `ai` folder, shared by every session and process; each operation loads the whole
// file, changes the value and writes it back, holding the file's sibling `.lock` so that counts
// of concurrent sessions and processes are not lost. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "ai/config/prompt_language.hpp"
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
// error text on failure. Takes no lock itself: a load-change-save goes through update_skill_stats.
Result<void> save_skill_stats(const SkillStatsStore& store);

// Loads the statistics, hands them to `change` and saves them, holding "skill_stats.json.lock"
// throughout (waited for up to two seconds), so two processes counting at once lose no count.
// An error when the lock is not had in time or the save fails; the change is then lost.
Result<void> update_skill_stats(const std::function<void(SkillStatsStore&)>& change);

// A skill unused for this long (and not pinned) is idle.
inline constexpr std::int64_t kSkillIdleSecs = 30 * 24 * 3600;

// The current time in whole seconds since 1970 (0 before it).
std::int64_t skill_stats_now_secs();

// Counts one use of `skill_id` at `now_secs`: the entry (created when missing) gains one use
// (staying at the largest count), its last use becomes `now_secs` and it is no longer archived;
// `pinned` stays.
void record_skill_use(SkillStatsStore& store, std::string_view skill_id, std::int64_t now_secs = skill_stats_now_secs());

// record_skill_use under update_skill_stats; a failure is dropped (the use is lost).
void record_skill_use_and_save(std::string_view skill_id);

// True only when `skill_id` has an entry that is archived and not pinned.
bool skill_is_archived(const SkillStatsStore& store, std::string_view skill_id);

// True when the entry exists, is not pinned, was used (`last_used_secs` ≥ 1) and `now_secs` is at
// least 30 days later. A skill never used is never idle.
bool skill_is_idle(const SkillStatsStore& store, std::string_view skill_id, std::int64_t now_secs);

// The badge text of a skill in catalogues: empty without an entry or without a part, else
// " · " and the parts joined by " · ": "📌" when pinned, "使用 {n} 次" / "used {n}×" when used,
// "⚠ 闲置" / "⚠ idle" when idle.
std::string skill_stat_badges(const SkillStatsStore& store, std::string_view skill_id, std::int64_t now_secs,
                              config::PromptLanguage language);

// Takes the entry of `skill_id` (creating an all-default one) and sets `pinned`; pinning also
// clears `archived`, unpinning leaves it.
void set_skill_pinned_flag(SkillStatsStore& store, std::string_view skill_id, bool pinned);

}  // namespace zelt::skills
