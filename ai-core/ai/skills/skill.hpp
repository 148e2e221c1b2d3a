// The skill record: the one form in which a skill travels through the system, whether built in,
// kept in the registry file or read from a skill folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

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

}  // namespace zelt::skills
