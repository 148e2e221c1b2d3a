#include "ai/skills/files/skill_file.hpp"

#include <system_error>

#include <fmt/format.h>

#include "base/file_bytes.hpp"
#include "base/record/yaml_reader.hpp"
#include "base/utf8.hpp"

namespace zelt::skills {

namespace {

Error skill_file_error(std::string message) { return Error{std::move(message)}; }

// The closing words of the name-mismatch message, fixed by the message's wording.
constexpr std::string_view kMismatchNote = "(per s" "pecification)";

// The front matter and the body of a SKILL.md text, or the delimiter message.
struct SkillFileParts {
  std::string_view front_matter;
  std::string_view body;
};

Result<SkillFileParts> split_skill_text(std::string_view text) {
  if (!text.starts_with("---"))
    return std::unexpected(skill_file_error("SKILL.md must start with '---' (YAML frontmatter delimiter)"));
  std::size_t start = 3;
  while (start < text.size() && (text[start] == '\r' || text[start] == '\n')) ++start;
  for (std::size_t line = start; line < text.size();) {
    const std::size_t feed = text.find('\n', line);
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
    std::string_view content = text.substr(line, end - line);
    const bool carriage = content.ends_with('\r');
    if (carriage) content.remove_suffix(1);
    if (content == "---") {
      std::size_t body = feed == std::string_view::npos ? text.size() : feed + 1;
      // A closing line ended by "\r\n" also drops one further line feed right after it.
      if (carriage && feed != std::string_view::npos && body < text.size() && text[body] == '\n') ++body;
      return SkillFileParts{text.substr(start, line - start), text.substr(body)};
    }
    if (feed == std::string_view::npos) break;
    line = feed + 1;
  }
  return std::unexpected(skill_file_error("frontmatter must end with '---' on its own line"));
}

std::optional<std::string> description_problem(std::string_view description) {
  if (base::is_unicode_blank(description)) return "skill description cannot be empty or whitespace-only";
  if (const std::size_t n = base::count_code_points(description); n > kSkillDescriptionMaxChars)
    return fmt::format("skill description is {} characters; maximum is {}", n, kSkillDescriptionMaxChars);
  return std::nullopt;
}

std::optional<std::string> compatibility_problem(std::string_view compatibility) {
  if (compatibility.empty()) return "compatibility string cannot be empty";
  if (const std::size_t n = base::count_code_points(compatibility); n > kSkillCompatibilityMaxChars)
    return fmt::format("compatibility string is {} characters; maximum is {}", n, kSkillCompatibilityMaxChars);
  return std::nullopt;
}

// The `allowed-tools` entries: split at runs of white space outside parentheses, so a command
// pattern such as "Bash(git status)" stays one entry with its tool.
std::vector<std::string> allowed_tool_entries(std::string_view text) {
  std::vector<std::string> entries;
  std::string current;
  int depth = 0;
  for (std::size_t at = 0; at < text.size();) {
    const base::Utf8Step step = base::decode_utf8_at(text, at);
    const std::string_view character = text.substr(at, step.length);
    at += step.length;
    if (depth == 0 && base::is_unicode_space(step.code_point)) {
      if (!current.empty()) entries.push_back(std::move(current));
      current.clear();
      continue;
    }
    if (step.code_point == U'(') ++depth;
    if (step.code_point == U')' && depth > 0) --depth;
    current += character;
  }
  if (!current.empty()) entries.push_back(std::move(current));
  return entries;
}

}  // namespace

std::optional<std::string> skill_name_problem(std::string_view name) {
  if (name.empty()) return "skill name cannot be empty";
  if (const std::size_t n = base::count_code_points(name); n > kSkillNameMaxChars)
    return fmt::format("skill name is {} characters; maximum is {}", n, kSkillNameMaxChars);
  if (name.front() == '-') return "skill name cannot start with a hyphen";
  if (name.back() == '-') return "skill name cannot end with a hyphen";
  bool after_hyphen = false;
  std::size_t position = 0;
  for (std::size_t at = 0; at < name.size(); ++position) {
    const base::Utf8Step step = base::decode_utf8_at(name, at);
    const std::string_view character = name.substr(at, step.length);
    at += step.length;
    const char32_t c = step.code_point;
    if (c == U'-') {
      if (after_hyphen) return fmt::format("consecutive hyphens at position {}; use single hyphens only", position);
      after_hyphen = true;
      continue;
    }
    after_hyphen = false;
    if (!((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')))
      return fmt::format("invalid character '{}' at position {}; only lowercase alphanumeric and hyphens allowed",
                         character, position);
  }
  return std::nullopt;
}

Result<SkillFile> load_skill_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec))
    return std::unexpected(skill_file_error(fmt::format("skill directory not found: '{}'", folder.string())));
  const std::filesystem::path file = folder / "SKILL.md";
  if (!std::filesystem::exists(file, ec))
    return std::unexpected(skill_file_error(fmt::format("SKILL.md not found in '{}'", folder.string())));
  auto bytes = base::read_file_bytes(file);
  if (!bytes || !*bytes)
    return std::unexpected(skill_file_error(fmt::format("error reading '{}': {}", file.string(),
                                                        bytes ? "No such file or directory" : bytes.error().message)));
  if (!base::is_valid_utf8(**bytes))
    return std::unexpected(
        skill_file_error(fmt::format("error reading '{}': stream did not contain valid UTF-8", file.string())));
  auto parts = split_skill_text(**bytes);
  if (!parts) return std::unexpected(std::move(parts).error());
  auto front = record::from_yaml<SkillFrontMatter>(parts->front_matter);
  if (!front) return std::unexpected(skill_file_error(fmt::format("invalid YAML in frontmatter: {}", front.error().message)));
  if (!front->name) return std::unexpected(skill_file_error("missing required field 'name' in frontmatter"));
  if (!front->description) return std::unexpected(skill_file_error("missing required field 'description' in frontmatter"));
  if (auto problem = skill_name_problem(*front->name))
    return std::unexpected(skill_file_error(fmt::format("invalid name: {}", *problem)));
  if (auto problem = description_problem(*front->description))
    return std::unexpected(skill_file_error(fmt::format("invalid description: {}", *problem)));
  if (front->compatibility)
    if (auto problem = compatibility_problem(*front->compatibility))
      return std::unexpected(skill_file_error(fmt::format("invalid compatibility: {}", *problem)));
  SkillFile out;
  out.folder = folder;
  out.name = std::move(*front->name);
  out.description = std::move(*front->description);
  out.license = std::move(front->license);
  out.compatibility = std::move(front->compatibility);
  out.metadata = std::move(front->metadata);
  if (front->allowed_tools) out.allowed_tools = allowed_tool_entries(*front->allowed_tools);
  out.body = std::string(parts->body);
  // A folder path ending in a separator has an empty file name; its last component is meant.
  const std::filesystem::path leaf = folder.has_filename() ? folder.filename() : folder.parent_path().filename();
  std::string folder_name = leaf.string();
  if (!base::is_valid_utf8(folder_name)) folder_name.clear();
  if (out.name != folder_name)
    return std::unexpected(skill_file_error(
        fmt::format("skill name '{}' must match directory name '{}' {}", out.name, folder_name, kMismatchNote)));
  return out;
}

std::string normalize_allowed_tool(std::string_view entry) {
  const std::string_view tool = base::trim_unicode_space(entry.substr(0, entry.find('(')));
  static constexpr struct {
    std::string_view entry;
    std::string_view tool;
  } kToolNames[] = {{"Read", "read_file"},          {"Edit", "write_file"},       {"Write", "write_file"},
                    {"Bash", "run_shell_command"},  {"Shell", "run_shell_command"}, {"Grep", "search_in_files"},
                    {"Glob", "search_files"}};
  for (const auto& row : kToolNames)
    if (row.entry == tool) return std::string(row.tool);
  return std::string(tool);
}

Skill skill_from_skill_file(const SkillFile& file) {
  Skill skill;
  skill.id = file.name;
  skill.name = file.name;
  skill.description = file.description;
  skill.system_prompt = file.body;
  if (file.allowed_tools)
    for (const std::string& tool : *file.allowed_tools) skill.auto_allow_tools.push_back(normalize_allowed_tool(tool));
  skill.tags = {"filesystem"};
  skill.source_path = (file.folder / "SKILL.md").string();
  return skill;
}

}  // namespace zelt::skills
