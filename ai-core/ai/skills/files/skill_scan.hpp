// The skill directories and their scan: every direct sub-folder holding a `SKILL.md` becomes a
// folder skill. The scan is lenient: a `SKILL.md` whose name or description breaks the rules is
// repaired on a temporary copy and loaded anyway, and a folder that still cannot be read is
// skipped with a warning, so one bad folder never hides the others.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "ai/skills/skill.hpp"

namespace zelt::skills {

// The data directory's "ai/skills": where installed skills go.
std::filesystem::path global_skills_dir();

// The skill directories, later ones overriding earlier ones: ".agents/skills" in the user's home
// folder (when known), global_skills_dir(), then ".agents/skills" and ".zelt-agent/skills" of
// `workspace_root` when it is given and an existing directory. Touches nothing else.
std::vector<std::filesystem::path> skill_roots(const std::optional<std::filesystem::path>& workspace_root);

// Whether `skill` was read from one of the workspace's own skill directories (the last two of
// skill_roots). Such folders come with any cloned repository and were never reviewed, so their
// allowed tools never skip a confirmation.
bool skill_from_workspace(const Skill& skill, const std::optional<std::filesystem::path>& workspace_root);

// The folder skills of all skill directories, one per id (a later directory wins), sorted by id
// in byte order. Never fails: unreadable directories and folders are logged under "ai.skills" and
// skipped; a lenient load is logged at INFO. Any thread; reads the folders only (a repair writes
// a staged copy in the temporary folder, unique per repair, and removes it).
std::vector<Skill> scan_skills_dir(const std::optional<std::filesystem::path>& workspace_root);

}  // namespace zelt::skills
