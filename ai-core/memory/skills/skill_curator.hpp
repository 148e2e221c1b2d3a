// The skill curator's operations behind the `/skill stats|curator|archive|pin|unpin` words: a
// report of use and idleness, the archiving of idle skills (a mark in the statistics; no skill
// file is deleted) and pinning, which protects a skill from archiving. Each loads the statistics
// file, reads the current time once and writes the file back under the file's lock; each returns the Chinese reply text of the slash command. Any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ai/skills/skill_stats.hpp"
#include "base/time.hpp"

namespace zelt::memory {

// Idleness is the statistics' own rule (ai/skills/skill_stats.hpp).
using skills::kSkillIdleSecs;
using skills::skill_is_idle;

// "# Skills Curator" report: one usage line per loaded skill (in catalogue order), the archived
// and unpinned ones among `all_skill_ids`, and the command line.
std::string skill_curator_report(std::span<const std::string> loaded_skill_ids,
                                 std::span<const std::string> all_skill_ids,
                                 const base::WallClock& clock = base::system_wall_clock());

// Marks the idle ones of `skill_ids` archived and saves the statistics (also when nothing
// changed); the reply lists the archived ids in byte order.
std::string archive_idle_skills(std::span<const std::string> skill_ids,
                                const base::WallClock& clock = base::system_wall_clock());

// Pins or unpins `skill_id` (an entry is created when there is none) and saves the statistics.
std::string set_skill_pinned(std::string_view skill_id, bool pinned);

}  // namespace zelt::memory
