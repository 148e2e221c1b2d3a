// Skill folders: a folder named after the skill holding `SKILL.md`, a short YAML front matter
// (name, description, allowed tools) between two "---" lines and the instructions below it. The
// strict reader here serves the folder scan, installation and the security review alike; its
// messages reach the user inside their warnings and errors, so their wording is fixed.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/skills/skill.hpp"
#include "base/record/record.hpp"

namespace zelt::skills {

// The front matter as the YAML reader sees it: every key optional, so a missing `name` or
// `description` is reported with the reader's own message; other keys are ignored.
struct SkillFrontMatter {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> license;
  std::optional<std::string> compatibility;
  std::optional<std::map<std::string, std::string>> metadata;
  std::optional<std::string> allowed_tools;
  bool operator==(const SkillFrontMatter&) const = default;
};

constexpr auto record_fields(record::of<SkillFrontMatter>) {
  using R = SkillFrontMatter;
  using record::field;
  return record::describe<R>("SkillFrontMatter", record::defaults, field("name", &R::name),
                             field("description", &R::description), field("license", &R::license),
                             field("compatibility", &R::compatibility), field("metadata", &R::metadata),
                             field("allowed-tools", &R::allowed_tools));
}

// What reading one skill folder yields.
struct SkillFile {
  std::filesystem::path folder;
  std::string name;
  std::string description;
  std::optional<std::string> license;
  std::optional<std::string> compatibility;
  std::optional<std::map<std::string, std::string>> metadata;
  // The `allowed-tools` text split at runs of white space outside parentheses; none when the key
  // is absent.
  std::optional<std::vector<std::string>> allowed_tools;
  std::string body;
  bool operator==(const SkillFile&) const = default;
};

inline constexpr std::size_t kSkillNameMaxChars = 64;
inline constexpr std::size_t kSkillDescriptionMaxChars = 1024;
inline constexpr std::size_t kSkillCompatibilityMaxChars = 500;

// Reads `folder` strictly (no repair): the folder, its `SKILL.md`, the front matter and the rules
// of the name, description and compatibility, and the name against the folder's name. The error
// is one of the reader's fixed messages. Any thread; reads only.
Result<SkillFile> load_skill_folder(const std::filesystem::path& folder);

// The message of the first rule `name` breaks (without the "invalid name: " prefix); none when
// it is a valid skill name.
std::optional<std::string> skill_name_problem(std::string_view name);

// The skill a skill file describes: id and name from `name`, the body as instructions, the
// allowed tools through normalize_allowed_tool, the single tag "filesystem" and `SKILL.md`'s path
// as the source. Never fails.
Skill skill_from_skill_file(const SkillFile& file);

// One `allowed-tools` entry as a tool name of this program: cut before its first "(", trimmed,
// then `Read`, `Edit`/`Write`, `Bash`/`Shell`, `Grep`, `Glob` mapped to read_file, write_file,
// run_shell_command, search_in_files, search_files; anything else unchanged.
std::string normalize_allowed_tool(std::string_view entry);

}  // namespace zelt::skills
