// The other files a skill folder carries beside its SKILL.md (scripts, templates, data), listed
// so that they can be named with the skill and checked for scripts.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zelt::skills {

// The files under the skill folder `skill_dir` other than its SKILL.md, as paths relative to it,
// sorted in byte order, each once. Sub-folders are descended into (a link to a folder counts as a
// folder) down to four levels below the skill folder. Dot names other than ".gitkeep" and every
// "SKILL.md" in any letter case are left out, as is an entry whose path leaves the skill folder;
// a folder that cannot be listed adds nothing. The prompt's file list and the security review
// both read it. Reads the folders only.
std::vector<std::string> list_skill_files(const std::filesystem::path& skill_dir);

}  // namespace zelt::skills
