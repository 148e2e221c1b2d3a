#include "ai/skills/skill_registry.hpp"

#include "base/atomic_write.hpp"
#include "base/paths.hpp"

namespace zelt::skills {

std::filesystem::path skill_registry_path() { return base::data_path(std::filesystem::path("ai") / "skills.json"); }

Result<SkillRegistry> skill_registry_from_json(std::string_view text) { return record::from_text<SkillRegistry>(text); }

Result<void> save_skill_registry(const SkillRegistry& registry) {
  return base::atomic_write_str(skill_registry_path(), record::to_text_pretty(registry));
}

}  // namespace zelt::skills
