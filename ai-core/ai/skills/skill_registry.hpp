// The skill registry: `skills.json` in the data directory's `ai` folder, holding the user's own
// skills and the ids of the built-in and folder skills the user switched off. The file never
// carries the built-in skills nor the skills found in skill folders: the skill catalogue fills
// those after reading and marks the ones whose id stands in a disabled list as not enabled.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/file_lock.hpp"
#include "ai/skills/skill.hpp"
#include "base/record/record.hpp"

namespace zelt::skills {

// `customs` is required: a file without it does not read, and its disabled lists then take no
// effect. The id lists keep their order and repetitions. `builtins` and `filesystem` are not part
// of the record: they are empty after a read and never written.
struct SkillRegistry {
  std::vector<Skill> customs;
  std::vector<std::string> disabled_builtin_ids;
  std::vector<std::string> disabled_filesystem_ids;
  std::vector<Skill> builtins;
  std::vector<Skill> filesystem;
  bool operator==(const SkillRegistry&) const = default;
};

constexpr auto record_fields(record::of<SkillRegistry>) {
  using R = SkillRegistry;
  using record::default_value;
  using record::field;
  return record::describe<R>("SkillRegistry", field("customs", &R::customs),
                             field("disabled_builtin_ids", &R::disabled_builtin_ids, default_value),
                             field("disabled_filesystem_ids", &R::disabled_filesystem_ids, default_value));
}

// The data directory's "ai/skills.json".
std::filesystem::path skill_registry_path();

Result<SkillRegistry> skill_registry_from_json(std::string_view text);

// The registry of `skills.json` (missing or unreadable: empty lists; an unreadable file is copied
// aside as "skills.json.corrupt.bak" before a later save replaces it), the built-ins with the
// disabled ones switched off, the customs without those that reuse a built-in id, and a fresh
// folder scan for `workspace_root`. Never fails. Any thread.
SkillRegistry load_skills_json(const std::optional<std::filesystem::path>& workspace_root);

// Writes the three stored lists, pretty with two blanks a level, through a temporary file; a
// failed write is also logged under "ai.skills".
Result<void> save_skills_json(const SkillRegistry& registry);

// The registry's lock between processes and threads ("skills.json.lock"), waited for: a change
// holds it from its load to its save, so that two writers (two servers on one data folder, two
// requests of one) never save over each other's change. The error carries the system's message.
Result<base::FileLock> lock_skill_registry();

// The skill whose id equals `id` byte for byte: folder skills first, then customs, then built-ins.
// Switched-off and archived skills are found too. The pointer lives as long as the registry.
const Skill* find_skill_by_id(const SkillRegistry& registry, std::string_view id);

// The merged catalogue: enabled skills, one per id, folder skills before customs before built-ins;
// an archived (and unpinned) skill keeps its id's claim but is left out. Loads the statistics.
std::vector<const Skill*> enabled_skills(const SkillRegistry& registry);
std::vector<Skill> enabled_skills_cloned(const SkillRegistry& registry);

// The ids of the folder skills, then of the customs, each once, enabled or not.
std::vector<std::string> non_builtin_skill_ids(const SkillRegistry& registry);

enum class SkillSource { Builtin, NotBuiltin };

// Switches one skill on or off in memory (the caller saves): the first built-in with `id`, or the
// first custom with it, else the first folder skill; the disabled id lists follow. False when no
// such skill exists; nothing changes then.
bool set_skill_enabled(SkillRegistry& registry, std::string_view id, bool enabled, SkillSource source);

// Adds `skill` to the customs or replaces the custom with its id (the caller saves).
void upsert_custom_skill(SkillRegistry& registry, Skill skill);

// Removes every custom skill whose id equals `id` byte for byte (the caller saves); how many went.
std::size_t remove_custom_skill(SkillRegistry& registry, std::string_view id);

// Replaces the folder skills by a fresh scan and switches off those listed as disabled.
void refresh_filesystem_skills(SkillRegistry& registry, const std::optional<std::filesystem::path>& workspace_root);

}  // namespace zelt::skills
