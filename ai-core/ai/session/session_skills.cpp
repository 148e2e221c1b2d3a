#include "ai/session/session_skills.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ai/session/marker_helpers.hpp"
#include "ai/session/message_text.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/skills/install/skill_installer.hpp"
#include "ai/skills/prompt/skill_prompt.hpp"
#include "ai/skills/skill_stats.hpp"
#include "base/utf8.hpp"

namespace zelt::session {

namespace {

std::optional<std::filesystem::path> skill_workspace_root(const std::optional<std::string>& root) {
  if (!root || root->empty()) return std::nullopt;
  return std::filesystem::path(*root);
}

std::optional<std::filesystem::path> session_workspace_root(const Session& session) {
  return skill_workspace_root(session.config.project_root);
}

const config::AgentCapability* current_capability(const Session& session) {
  const auto& map = session.config.task.agent_capabilities;
  const auto it = map.find(session.agent_id);
  return it == map.end() ? nullptr : &it->second;
}

std::vector<std::string> active_ids(const Session& session) {
  std::vector<std::string> ids;
  for (const auto& entry : session.skills.active) ids.push_back(entry.id);
  return ids;
}

std::string load_skill(Session& session, std::string_view id) {
  const auto language = session.config.prompt_language;
  auto& active = session.skills.active;
  const auto last = last_user_text(session.history());
  const bool named = last && skills::user_named_skill(*last, id, session.skills.registry);
  const auto entry = std::find_if(active.begin(), active.end(), [&](const auto& a) { return a.id == id; });
  const bool loaded_by_user = entry != active.end() && entry->user_named;
  if (auto refused = skills::skill_allowlist_block_message(id, session.agent_id, current_capability(session),
                                                           {named, loaded_by_user}, language))
    return *refused;
  const skills::Skill* skill = skills::find_skill_by_id(session.skills.registry, id);
  if (!skill) return fmt::format("未找到技能 `{}`。用 list_skills 查看目录，或 install_skill 安装到全局目录。", id);
  if (skills::skill_is_archived(skills::load_skill_stats(), id))
    return fmt::format("技能 `{0}` 已归档。用 `/skill pin {0}` 恢复后再加载。", id);
  if (entry != active.end()) {
    entry->user_named = entry->user_named || named;
  } else {
    active.push_back(skills::ActiveSkill{std::string(id), {}, named});
  }
  skills::record_skill_use_and_save(id);
  return skills::skill_header_text(*skill, language);
}

// Payload lines: the source, then `overwrite`, `acknowledge_risk` and `force` (each true only
// when its line is exactly "true").
std::string install_skill(Session& session, std::string_view payload) {
  const auto lines = marker_payload_lines(payload, 4);
  const skills::SkillInstallOptions options{lines[1] == "true", lines[2] == "true", lines[3] == "true"};
  auto installed = skills::install_skill_from_source(lines[0], options, session_skill_access(session));
  if (!installed) return fmt::format("安装失败: {}", installed.error());
  reload_session_skills(session);
  return fmt::format("{}\n已重扫技能目录。", installed->message);
}

std::string uninstall_skill(Session& session, std::string_view id) {
  auto removed = skills::uninstall_global_skill(id);
  if (!removed) return fmt::format("卸载失败: {}", removed.error());
  std::erase_if(session.skills.active, [&](const auto& a) { return a.id == id; });
  reload_session_skills(session);
  return fmt::format("{}\n已重扫技能目录。", *removed);
}

std::string unload_skill(Session& session, std::string_view id) {
  if (std::erase_if(session.skills.active, [&](const auto& a) { return a.id == id; }) == 0)
    return fmt::format("技能 `{}` 未装载。", id);
  return fmt::format("已卸载技能 `{}`。", id);
}

}  // namespace

skills::SkillSourceAccess session_skill_access(const Session& session) {
  return skills::SkillSourceAccess{.allowlist = session.config.web_search.fetch_ssrf_allowlist};
}

void load_session_skills(Session& session, std::string_view project_root) {
  std::optional<std::filesystem::path> root;
  if (!project_root.empty()) root = std::filesystem::path(project_root);
  session.skills.registry = skills::load_skills_json(root);
}

SkillCounts count_project_skills(const std::optional<std::string>& project_root) {
  const skills::SkillRegistry registry = skills::load_skills_json(skill_workspace_root(project_root));
  return SkillCounts{registry.builtins.size(), registry.customs.size(), registry.filesystem.size()};
}

std::string apply_session_skill_marker(Session& session, std::string_view marker, std::string_view payload) {
  const std::string id(base::trim_unicode_space(payload));
  if (marker == "__LOAD_SKILL__\n") return load_skill(session, id);
  if (marker == "__UNLOAD_SKILL__\n") return unload_skill(session, id);
  if (marker == "__LIST_SKILLS__")
    return skills::skill_list_text(session.skills.registry, active_ids(session), session.config.prompt_language);
  if (marker == "__RELOAD_SKILLS__") {
    reload_session_skills(session);
    return fmt::format("已重扫技能目录：{} 个文件系统技能（全局，所有 Agent 可用）。",
                       session.skills.registry.filesystem.size());
  }
  if (marker == "__INSTALL_SKILL__\n") return install_skill(session, payload);
  return uninstall_skill(session, id);
}

std::string add_session_skill_sections(const Session& session, std::string system_prompt) {
  const auto& task = session.config.task;
  skills::SkillCatalogueOptions options;
  options.language = session.config.prompt_language;
  if (const auto* capability = current_capability(session)) options.skills_allow = capability->skills_allow;
  options.mode = task.skills_catalog_mode;
  options.workspace_root = session_workspace_root(session);
  return skills::skill_prompt_sections(std::move(system_prompt), session.skills.active, session.skills.registry,
                                       task.skills_lazy_load, options)
      .prompt;
}

std::vector<std::string> session_skill_turn_tools(const Session& session) {
  skills::SkillCatalogueOptions options;
  options.workspace_root = session_workspace_root(session);
  return skills::skill_prompt_sections({}, session.skills.active, session.skills.registry, false, options)
      .auto_allowed_tools;
}

std::vector<std::string> activate_skills_for_message(Session& session, std::string_view text) {
  const auto& task = session.config.task;
  if (!task.skills_auto_suggest) return {};
  const std::size_t limit = std::max<std::size_t>(task.skills_auto_load_max, 1);
  auto& active = session.skills.active;
  if (active.size() >= limit) return {};
  const config::AgentCapability* capability = current_capability(session);
  const skills::SkillStatsStore stats = skills::load_skill_stats();
  std::vector<std::string> activated;
  for (std::string& id : skills::matched_skills_for_message(session.skills.registry, text, session.agent_id)) {
    if (active.size() >= limit) break;
    if (std::any_of(active.begin(), active.end(), [&](const auto& a) { return a.id == id; })) continue;
    if (capability && capability->skills_allow &&
        std::find(capability->skills_allow->begin(), capability->skills_allow->end(), id) ==
            capability->skills_allow->end())
      continue;
    if (skills::skill_is_archived(stats, id) || !skills::find_skill_by_id(session.skills.registry, id)) continue;
    active.push_back(skills::ActiveSkill{id, {}, false});
    skills::record_skill_use_and_save(id);
    activated.push_back(std::move(id));
  }
  return activated;
}

}  // namespace zelt::session
