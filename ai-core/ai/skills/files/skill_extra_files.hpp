// The other files a skill folder carries beside its SKILL.md (scripts, templates, data), listed
// so that they can be named with the skill and checked for scripts.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zelt::skills {

// Appends the files under `folder` as paths relative to `base`, descending into sub-folders (a
// link to a folder counts as a folder) while `depth` is at most 4, so the skill folder and four
// levels below it are listed. Dot names other than ".gitkeep" and every "SKILL.md" in any letter
// case are left out, as is an entry whose path leaves `base`; a folder that cannot be listed adds
// nothing. The caller passes the skill folder as both folders and depth 0, then sorts the list
// and drops repeats. Reads the folders only.
void list_skill_extra_files(const std::filesystem::path& base, const std::filesystem::path& folder, int depth,
                            std::vector<std::string>& out);

}  // namespace zelt::skills
