#include "ai/skills/skill_stats.hpp"

#include <nlohmann/json.hpp>

#include "base/paths.hpp"
#include "base/record/state_file.hpp"

namespace zelt::skills {

std::filesystem::path skill_stats_path() { return base::data_path(std::filesystem::path("ai") / "skill_stats.json"); }

SkillStatsStore load_skill_stats() {
  return record::read_state_text_or_default<SkillStatsStore>(
      skill_stats_path(), [](std::string_view text) { return record::from_text<SkillStatsStore>(text); });
}

Result<void> save_skill_stats(const SkillStatsStore& store) {
  return record::write_state_file(skill_stats_path(), record::to_json<SkillStatsStore, nlohmann::ordered_json>(store));
}

void set_skill_pinned_flag(SkillStatsStore& store, std::string_view skill_id, bool pinned) {
  SkillStats& entry = store.stats[std::string(skill_id)];
  entry.pinned = pinned;
  if (pinned) entry.archived = false;
}

}  // namespace zelt::skills
