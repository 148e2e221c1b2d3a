#include "ai/skills/skill_registry.hpp"

#include <algorithm>
#include <set>

#include "ai/skills/builtin/builtin_skills.hpp"
#include "ai/skills/files/skill_scan.hpp"
#include "ai/skills/skill_stats.hpp"
#include "base/atomic_write.hpp"
#include "base/paths.hpp"
#include "base/record/state_file.hpp"
#include "log/log.hpp"

namespace zelt::skills {

namespace {

bool listed(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void set_listed(std::vector<std::string>& disabled_ids, std::string_view id, bool enabled) {
  if (enabled) {
    std::erase(disabled_ids, id);
  } else if (!listed(disabled_ids, id)) {
    disabled_ids.emplace_back(id);
  }
}

Skill* first_with_id(std::vector<Skill>& skills, std::string_view id) {
  const auto it = std::find_if(skills.begin(), skills.end(), [&](const Skill& s) { return s.id == id; });
  return it == skills.end() ? nullptr : &*it;
}

}  // namespace

std::filesystem::path skill_registry_path() { return base::data_path(std::filesystem::path("ai") / "skills.json"); }

Result<SkillRegistry> skill_registry_from_json(std::string_view text) { return record::from_text<SkillRegistry>(text); }

SkillRegistry load_skills_json(const std::optional<std::filesystem::path>& workspace_root) {
  SkillRegistry registry = record::read_state_text_or_default<SkillRegistry>(skill_registry_path(), skill_registry_from_json);
  registry.builtins = builtin_skill_prompts();
  for (Skill& builtin : registry.builtins)
    if (listed(registry.disabled_builtin_ids, builtin.id)) builtin.enabled = false;
  std::erase_if(registry.customs, [&](const Skill& custom) {
    return std::any_of(registry.builtins.begin(), registry.builtins.end(),
                       [&](const Skill& builtin) { return builtin.id == custom.id; });
  });
  refresh_filesystem_skills(registry, workspace_root);
  return registry;
}

Result<void> save_skills_json(const SkillRegistry& registry) {
  auto written = base::atomic_write_str(skill_registry_path(), record::to_text_pretty(registry));
  if (!written) log::error("ai.skills", written.error().message);
  return written;
}

Result<base::FileLock> lock_skill_registry() {
  return base::FileLock::lock(base::FileLock::sibling_lock_path(skill_registry_path()));
}

const Skill* find_skill_by_id(const SkillRegistry& registry, std::string_view id) {
  for (const auto* list : {&registry.filesystem, &registry.customs, &registry.builtins})
    for (const Skill& skill : *list)
      if (skill.id == id) return &skill;
  return nullptr;
}

std::vector<const Skill*> enabled_skills(const SkillRegistry& registry) {
  const SkillStatsStore stats = load_skill_stats();
  std::set<std::string_view> claimed;
  std::vector<const Skill*> out;
  for (const auto* list : {&registry.filesystem, &registry.customs, &registry.builtins})
    for (const Skill& skill : *list) {
      if (!skill.enabled || !claimed.insert(skill.id).second) continue;
      if (skill_is_archived(stats, skill.id)) continue;
      out.push_back(&skill);
    }
  return out;
}

std::vector<Skill> enabled_skills_cloned(const SkillRegistry& registry) {
  std::vector<Skill> out;
  for (const Skill* skill : enabled_skills(registry)) out.push_back(*skill);
  return out;
}

std::vector<std::string> non_builtin_skill_ids(const SkillRegistry& registry) {
  std::vector<std::string> ids;
  for (const auto* list : {&registry.filesystem, &registry.customs})
    for (const Skill& skill : *list)
      if (!listed(ids, skill.id)) ids.push_back(skill.id);
  return ids;
}

bool set_skill_enabled(SkillRegistry& registry, std::string_view id, bool enabled, SkillSource source) {
  if (source == SkillSource::Builtin) {
    Skill* builtin = first_with_id(registry.builtins, id);
    if (!builtin) return false;
    builtin->enabled = enabled;
    set_listed(registry.disabled_builtin_ids, id, enabled);
    return true;
  }
  if (Skill* custom = first_with_id(registry.customs, id)) {
    custom->enabled = enabled;
    return true;
  }
  Skill* folder = first_with_id(registry.filesystem, id);
  if (!folder) return false;
  folder->enabled = enabled;
  set_listed(registry.disabled_filesystem_ids, id, enabled);
  return true;
}

void upsert_custom_skill(SkillRegistry& registry, Skill skill) {
  if (Skill* existing = first_with_id(registry.customs, skill.id)) {
    *existing = std::move(skill);
  } else {
    registry.customs.push_back(std::move(skill));
  }
}

std::size_t remove_custom_skill(SkillRegistry& registry, std::string_view id) {
  return std::erase_if(registry.customs, [&](const Skill& custom) { return custom.id == id; });
}

void refresh_filesystem_skills(SkillRegistry& registry, const std::optional<std::filesystem::path>& workspace_root) {
  registry.filesystem = scan_skills_dir(workspace_root);
  for (Skill& skill : registry.filesystem)
    if (listed(registry.disabled_filesystem_ids, skill.id)) skill.enabled = false;
}

}  // namespace zelt::skills
