// The skill registry: `skills.json` in the data directory's `ai` folder, holding the user's own
// skills and the ids of the built-in and folder skills the user switched off. The file never
// carries the built-in skills nor the skills found in skill folders: the skill catalogue fills
// those after reading and marks the ones whose id stands in a disabled list as not enabled.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::skills {

// One skill. The four texts are required (in the array form too: fewer than four values is
// "invalid length"); everything else defaults, `enabled` to true and `source_path` to none, also
// when the array ends before it. Ids are kept as written: skills with the same id all stay.
struct Skill {
  std::string id;
  std::string name;
  std::string description;
  std::string system_prompt;
  std::vector<std::string> auto_allow_tools;
  std::vector<std::string> recommended_agents;
  bool enabled = true;
  std::vector<std::string> tags;
  // The file the skill was loaded from; none for a built-in skill. Left out on write when none.
  std::optional<std::string> source_path;
  bool operator==(const Skill&) const = default;
};

constexpr auto record_fields(record::of<Skill>) {
  using R = Skill;
  using record::default_value;
  using record::field;
  return record::describe<R>(
      "Skill", field("id", &R::id), field("name", &R::name), field("description", &R::description),
      field("system_prompt", &R::system_prompt), field("auto_allow_tools", &R::auto_allow_tools, default_value),
      field("recommended_agents", &R::recommended_agents, default_value), field("enabled", &R::enabled, default_value),
      field("tags", &R::tags, default_value),
      field("source_path", &R::source_path, default_value, record::skip_if_none));
}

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

// Writes the three stored lists, pretty with two blanks a level, through a temporary file.
Result<void> save_skill_registry(const SkillRegistry& registry);

}  // namespace zelt::skills
