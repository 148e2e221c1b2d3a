#include "ai/skills/files/skill_scan.hpp"

#include <unistd.h>

#include <atomic>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "ai/skills/files/skill_file.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/path_names.hpp"
#include "base/paths.hpp"
#include "base/platform/known_folders.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::skills {

namespace {

constexpr std::string_view kSkillScanLog = "ai.skills";
constexpr std::string_view kDefaultDescription = "（未提供描述：原 SKILL.md 的描述缺失或不符合规范）";

std::vector<std::filesystem::path> workspace_skill_roots(const std::optional<std::filesystem::path>& workspace_root) {
  std::error_code ec;
  if (!workspace_root || !std::filesystem::is_directory(*workspace_root, ec)) return {};
  return {*workspace_root / ".agents" / "skills", *workspace_root / ".zelt-agent" / "skills"};
}

std::string_view strip_quotes(std::string_view value, char quote) {
  while (!value.empty() && value.front() == quote) value.remove_prefix(1);
  while (!value.empty() && value.back() == quote) value.remove_suffix(1);
  return value;
}

// The value after a front-matter key, as the repair compares it: trimmed, then double and single
// quotes taken off either end.
std::string_view repair_value(std::string_view rest) {
  return strip_quotes(strip_quotes(base::trim_unicode_space(rest), '"'), '\'');
}

// The SKILL.md text with its name and description lines made valid: the name is the folder's,
// a blank description becomes the default one and a long one is cut to 1,024 bytes. None when
// the text has no front matter at all.
std::optional<std::string> repaired_skill_text(std::string_view text, std::string_view folder_name) {
  const std::string name_line = fmt::format("name: {}", folder_name);
  const std::string default_description_line = fmt::format("description: \"{}\"", kDefaultDescription);
  std::string out;
  bool opened = false, closed = false, name_written = false, description_written = false;
  auto emit = [&out](std::string_view line) {
    out += line;
    out += '\n';
  };
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t feed = text.find('\n', at);
    std::string_view line = text.substr(at, feed == std::string_view::npos ? std::string_view::npos : feed - at);
    at = feed == std::string_view::npos ? text.size() : feed + 1;
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view trimmed = base::trim_unicode_space(line);
    const std::string_view indent = line.substr(0, line.size() - base::trim_unicode_space_start(line).size());
    const bool inside = opened && !closed;
    if (!closed && trimmed == "---") {
      if (opened) {
        if (!name_written) emit(name_line);
        if (!description_written) emit(default_description_line);
        name_written = description_written = true;
      }
      emit(line);
      (opened ? closed : opened) = true;
    } else if (inside && trimmed.size() > 4 && trimmed.starts_with("name:")) {
      if (repair_value(trimmed.substr(5)) == folder_name) {
        emit(line);
      } else {
        emit(fmt::format("{}{}", indent, name_line));
      }
      name_written = true;
    } else if (inside && trimmed.size() > 11 && trimmed.starts_with("description:")) {
      std::string_view value = repair_value(trimmed.substr(12));
      if (base::is_unicode_blank(value)) value = kDefaultDescription;
      value = base::prefix_bytes(value, kSkillDescriptionMaxChars);
      emit(fmt::format("{}description: \"{}\"", indent, value));
      description_written = true;
    } else {
      emit(line);
    }
  }
  if (!opened && !closed) return std::nullopt;
  if (!name_written || !description_written) {
    std::string front = "---\n" + name_line + "\n";
    if (!description_written) front += default_description_line + "\n";
    front += "---\n";
    out.insert(0, front);
  }
  return out;
}

// Each repair stages its copy in a folder of its own, so two repairs of one folder at the same
// time never share one.
std::filesystem::path repair_staging_dir(std::string_view folder_name) {
  static std::atomic<std::uint64_t> sequence{0};
  return std::filesystem::temp_directory_path() /
         fmt::format("skill_lenient_{}_{}_{}", ::getpid(), folder_name, sequence.fetch_add(1));
}

// The folder skill of a SKILL.md that the strict reader refused, read again from a repaired
// staged copy; none when even that copy does not read.
std::optional<Skill> lenient_skill(const std::filesystem::path& folder, std::string_view strict_message) {
  const std::string folder_name = folder.filename().string();
  if (!base::is_valid_utf8(folder_name)) return std::nullopt;
  const std::filesystem::path file = folder / "SKILL.md";
  auto bytes = base::read_file_bytes(file);
  if (!bytes || !*bytes || !base::is_valid_utf8(**bytes)) return std::nullopt;
  auto repaired = repaired_skill_text(**bytes, folder_name);
  if (!repaired) return std::nullopt;
  std::error_code ec;
  const std::filesystem::path staging = repair_staging_dir(folder_name);
  std::filesystem::remove_all(staging, ec);
  const std::filesystem::path staged = staging / folder_name;
  std::filesystem::create_directories(staged, ec);
  if (ec || !base::atomic_write_str(staged / "SKILL.md", *repaired)) {
    std::filesystem::remove_all(staging, ec);
    return std::nullopt;
  }
  auto read = load_skill_folder(staged);
  std::filesystem::remove_all(staging, ec);
  if (!read) return std::nullopt;
  Skill skill = skill_from_skill_file(*read);
  skill.source_path = file.string();
  log::info(kSkillScanLog,
            fmt::format("技能 {} 不完全符合规范，已按宽松模式载入（原错误: {}）", skill.id, strict_message));
  return skill;
}

}  // namespace

std::filesystem::path global_skills_dir() { return base::data_path(std::filesystem::path("ai") / "skills"); }

std::vector<std::filesystem::path> skill_roots(const std::optional<std::filesystem::path>& workspace_root) {
  std::vector<std::filesystem::path> roots;
  if (auto home = platform::user_home_dir()) roots.push_back(*home / ".agents" / "skills");
  roots.push_back(global_skills_dir());
  for (auto& root : workspace_skill_roots(workspace_root)) roots.push_back(std::move(root));
  return roots;
}

bool skill_from_workspace(const Skill& skill, const std::optional<std::filesystem::path>& workspace_root) {
  if (!skill.source_path) return false;
  for (const auto& root : workspace_skill_roots(workspace_root))
    if (base::is_inside_root(*skill.source_path, root)) return true;
  return false;
}

std::vector<Skill> scan_skills_dir(const std::optional<std::filesystem::path>& workspace_root) {
  std::map<std::string, Skill> found;
  for (const auto& root : skill_roots(workspace_root)) {
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec)) continue;
    std::filesystem::directory_iterator entries(root, ec);
    if (ec) {
      log::warn(kSkillScanLog, fmt::format("无法读取技能目录 {}: {}", root.string(), ec.message()));
      continue;
    }
    for (; entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
      if (ec) break;
      std::error_code kind_error;
      if (!entries->is_directory(kind_error) || kind_error) continue;
      const std::filesystem::path folder = entries->path();
      auto read = load_skill_folder(folder);
      std::optional<Skill> skill;
      if (read) {
        skill = skill_from_skill_file(*read);
      } else if (!(skill = lenient_skill(folder, read.error().message))) {
        log::warn(kSkillScanLog, fmt::format("跳过技能 {}: {}", folder.string(), read.error().message));
        continue;
      }
      std::string id = skill->id;
      found.insert_or_assign(std::move(id), std::move(*skill));
    }
  }
  std::vector<Skill> skills;
  skills.reserve(found.size());
  for (auto& [id, skill] : found) skills.push_back(std::move(skill));
  return skills;
}

}  // namespace zelt::skills
