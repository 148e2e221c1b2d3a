#include "ai/slash/skill_command.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "ai/config_store/config_store.hpp"
#include "ai/session/marker_helpers.hpp"
#include "ai/session/session.hpp"
#include "ai/skills/prompt/skill_prompt.hpp"
#include "ai/skills/skill_registry.hpp"
#include "ai/skills/skill_stats.hpp"
#include "ai/slash/slash_services.hpp"
#include "memory/skills/skill_curator.hpp"

namespace zelt::slash {

namespace {

config::PromptLanguage language_of(bool english) {
  return english ? config::PromptLanguage::En : config::PromptLanguage::Zh;
}

std::optional<std::filesystem::path> root_path(const std::optional<std::string>& root) {
  if (!root || root->empty()) return std::nullopt;
  return std::filesystem::path(*root);
}

std::string catalogue_text(const skills::SkillRegistry& registry, const std::optional<std::string>& root,
                           bool english) {
  skills::SkillCatalogueOptions options;
  options.language = language_of(english);
  options.workspace_root = root_path(root);
  return skills::skill_catalogue_prompt(registry, options);
}

// The skill `name` of the catalogue when it may be loaded, else the reply that refuses it.
std::variant<const skills::Skill*, std::string> loadable_skill(const skills::SkillRegistry& registry,
                                                                const std::string& name, bool english) {
  const skills::Skill* skill = skills::find_skill_by_id(registry, name);
  if (!skill)
    return english ? fmt::format("Skill `{}` not found. Run /skill to see the catalog.", name)
                   : fmt::format("未找到技能 `{}`。先 /skill 查看目录。", name);
  // Archived and not pinned: a pinned skill loads even when marked archived.
  if (skills::skill_is_archived(skills::load_skill_stats(), name))
    return english ? fmt::format("Skill `{0}` is archived. Run `/skill pin {0}` to restore it before loading.", name)
                   : fmt::format("技能 `{0}` 已归档。用 `/skill pin {0}` 恢复后再加载。", name);
  return skill;
}

std::string rescanned_text(const skills::SkillRegistry& registry, bool english) {
  return english ? fmt::format("Skill catalog rescanned: {} filesystem skills.", registry.filesystem.size())
                 : fmt::format("已重扫技能目录：文件系统 {} 个。", registry.filesystem.size());
}

std::string stats_text(const skills::SkillRegistry& registry) {
  std::vector<std::string> shown;
  for (const skills::Skill* skill : skills::enabled_skills(registry)) shown.push_back(skill->id);
  std::vector<std::string> all;
  for (const skills::Skill& skill : registry.builtins) all.push_back(skill.id);
  for (std::string& id : skills::non_builtin_skill_ids(registry)) all.push_back(std::move(id));
  return memory::skill_curator_report(shown, all);
}

}  // namespace

std::string run_skill_command(const SkillCommand& command, bool english) {
  return run_skill_command_for_root(command, english, config_store::current_ai_config().project_root);
}

std::string run_skill_command_for_root(const SkillCommand& command, bool english,
                                       const std::optional<std::string>& project_root) {
  const skills::SkillRegistry registry = skills::load_skills_json(root_path(project_root));
  return std::visit(
      [&](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, SkillList>) {
          std::string text = catalogue_text(registry, project_root, english);
          if (!text.empty()) return text;
          return english ? "No skills available." : "当前没有可用技能。";
        } else if constexpr (std::is_same_v<T, SkillLoad>) {
          auto found = loadable_skill(registry, c.name, english);
          if (auto* refusal = std::get_if<std::string>(&found)) return std::move(*refusal);
          skills::record_skill_use_and_save(c.name);
          return skills::skill_header_text(*std::get<const skills::Skill*>(found), language_of(english));
        } else if constexpr (std::is_same_v<T, SkillPin>) {
          if (!skills::find_skill_by_id(registry, c.name))
            return english ? fmt::format("Skill `{}` not found.", c.name) : fmt::format("未找到技能 `{}`。", c.name);
          return memory::set_skill_pinned(c.name, true);
        } else if constexpr (std::is_same_v<T, SkillUnpin>) {
          return memory::set_skill_pinned(c.name, false);
        } else if constexpr (std::is_same_v<T, SkillArchive>) {
          // Only custom and folder skills are archived; the built-ins always stay.
          return memory::archive_idle_skills(skills::non_builtin_skill_ids(registry));
        } else if constexpr (std::is_same_v<T, SkillStats>) {
          return stats_text(registry);
        } else if constexpr (std::is_same_v<T, SkillRescan>) {
          // The registry was scanned from the folders just now.
          return rescanned_text(registry, english);
        } else {
          auto installed = slash_services().install_skill(c.source, c.force, english);
          return installed ? *installed : installed.error().message;
        }
      },
      command);
}

std::string session_skill_command(session::Session& session, const SkillCommand& command) {
  const bool english = session.in_english();
  auto& registry = session.skills.registry;
  return std::visit(
      [&](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, SkillList>) {
          std::string text = catalogue_text(registry, session.config.project_root, english);
          if (!text.empty()) return text;
          return english ? "No skills available. Add one under `.zelt-agent/skills/<name>/SKILL.md` or "
                           "`~/.agents/skills/`."
                         : "当前没有可用技能。可在 `.zelt-agent/skills/<name>/SKILL.md` 或 `~/.agents/skills/` 添加。";
        } else if constexpr (std::is_same_v<T, SkillLoad>) {
          auto found = loadable_skill(registry, c.name, english);
          if (auto* refusal = std::get_if<std::string>(&found)) return std::move(*refusal);
          auto& active = session.skills.active;
          const auto entry = std::find_if(active.begin(), active.end(), [&](const auto& a) { return a.id == c.name; });
          // Loaded by command: the user named it, so the agent's allow-list lets it through later.
          if (entry != active.end())
            entry->user_named = true;
          else
            active.push_back(skills::ActiveSkill{c.name, {}, true});
          skills::record_skill_use_and_save(c.name);
          return skills::skill_header_text(*std::get<const skills::Skill*>(found), language_of(english));
        } else if constexpr (std::is_same_v<T, SkillRescan>) {
          skills::refresh_filesystem_skills(registry, root_path(session.config.project_root));
          return rescanned_text(registry, english);
        } else if constexpr (std::is_same_v<T, SkillInstall>) {
          auto installed = slash_services().install_skill(c.source, c.force, english);
          if (!installed) return installed.error().message;
          session::reload_session_skills(session);
          return fmt::format("{}\n{}", *installed, english ? "Skill catalog rescanned." : "已重扫技能目录。");
        } else {
          // The session's own project root: a chat in a project pins that project's skills.
          return run_skill_command_for_root(command, english, session.config.project_root);
        }
      },
      command);
}

}  // namespace zelt::slash
