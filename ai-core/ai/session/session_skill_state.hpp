// The skills a session holds: its registry (loaded by new_session and on every reload with the
// project root) and its list of active skills.
#pragma once

#include <vector>

#include "ai/skills/prompt/active_skill.hpp"
#include "ai/skills/skill_registry.hpp"

namespace zelt::session {

struct SessionSkillState {
  skills::SkillRegistry registry;
  std::vector<skills::ActiveSkill> active;
};

}  // namespace zelt::session
