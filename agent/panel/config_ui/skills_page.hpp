// The Skills page: the agent's skill catalogue as the agent reports it, the built-in skills with
// their switches and the custom skills with switch, edit and delete, and the editor of one custom
// skill (name, description, system prompt, tags), all through GET and POST /api/skills at once
// (never through the configuration document). After the switches of a frame are sent the catalogue
// is read again, so a box shows the agent's value. GUI thread only; requests block the frame.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

namespace zelt::panel {

struct ConfigPageContext;

struct SkillsPageState {
  nlohmann::json skills_catalog = nlohmann::json::object();  // GET /api/skills
  std::optional<nlohmann::json> skill_editor;                 // the custom skill being edited
  // Seconds since 1970, for a new skill's id; a test's own clock.
  std::function<std::int64_t()> unix_seconds;

  // After a reconnection: the catalogue is read again from the new agent.
  void forget_agent();
};

void draw_skills_page(ConfigPageContext& context, SkillsPageState& state);

}  // namespace zelt::panel
