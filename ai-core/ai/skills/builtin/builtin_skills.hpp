// The skills the program ships: built afresh on every call, never stored, the built-in part of the
// merged skill catalogue. Their texts are Chinese whatever the configured prompt language.
#pragma once

#include <vector>

#include "ai/skills/skill.hpp"

namespace zelt::skills {

// The 22 built-in skills in their fixed order, each enabled and without a source path. The caller
// owns the list: changing a record has no effect on later calls. Pure; any thread.
std::vector<Skill> builtin_skill_prompts();

}  // namespace zelt::skills
