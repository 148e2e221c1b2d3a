#include "ai/agent_org/teams/team_changes.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/teams/team_journal.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "ai/agents/agent_resolution.hpp"
#include "ai/agents/builtin_agents.hpp"
#include "ai/config/ai_config.hpp"
#include "base/utf8.hpp"

namespace zelt::agent_org {

namespace {

namespace fs = std::filesystem;

TeamOpError failed(std::string message) { return {std::move(message), TeamOpErrorKind::Failed}; }
TeamOpError from_store(std::string message) {
  const TeamOpErrorKind kind = classify_team_error(message);
  return {std::move(message), kind};
}

std::string known_agent_ids(const config::AiConfig& config) {
  std::vector<std::string> ids;
  for (const auto& profile : agents::builtin_agent_profile(config.prompt_language)) ids.push_back(profile.id);
  for (const auto& profile : config.custom_agents) ids.push_back(profile.id);
  std::ranges::sort(ids);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return fmt::format("{}", fmt::join(ids, ", "));
}

}  // namespace

std::string normalize_template_name(std::string_view text) {
  const std::string name = base::trimmed_unicode_space(text);
  if (name.empty() || name == "开发") return "software-factory";
  if (name == "调研") return "research-desk";
  if (name == "量化") return "trading-desk";
  return name;
}

TeamOpErrorKind classify_team_error(std::string_view message) {
  if (message.find("管理锁") != std::string_view::npos) return TeamOpErrorKind::Locked;
  for (std::string_view conflict : {"已存在", "未完成工作项", "仍由被移除的角色持有"})
    if (message.find(conflict) != std::string_view::npos) return TeamOpErrorKind::Conflict;
  return TeamOpErrorKind::Failed;
}

std::expected<std::vector<TeamMemberSpecInput>, TeamOpError> resolve_team_members(
    const config::AiConfig& config, std::span<const TeamMemberSpecInput> members) {
  std::vector<TeamMemberSpecInput> resolved;
  for (const auto& member : members) {
    std::string agent = base::trimmed_unicode_space(member.agent);
    if (agent.empty()) return std::unexpected(failed("团队成员缺少 agent"));
    if (!agents::resolve_agent_profile(agent, config.custom_agents, config.prompt_language))
      return std::unexpected(failed(fmt::format("未知 Agent `{}`；可用 Agent: {}", agent, known_agent_ids(config))));
    std::string role_id = base::trimmed_unicode_space(member.role_id);
    if (role_id.empty()) role_id = agent;
    resolved.push_back({std::move(role_id), base::trimmed_unicode_space(member.name), std::move(agent)});
  }
  return resolved;
}

std::expected<TeamDetail, TeamOpError> create_team(const fs::path& project_root, const config::AiConfig& config,
                                                   const TeamSpec& wanted) {
  const std::string id = base::trimmed_unicode_space(wanted.id);
  if (id.empty()) return std::unexpected(failed("团队 id 不能为空"));
  auto folder = org_dir(project_root, id);
  if (!folder) return std::unexpected(failed(std::move(folder.error())));
  std::error_code ec;
  if (fs::is_regular_file(*folder / "org.json", ec))
    return std::unexpected(TeamOpError{fmt::format("团队 `{}` 已存在", id), TeamOpErrorKind::Conflict});
  auto members = resolve_team_members(config, wanted.members);
  if (!members) return std::unexpected(std::move(members.error()));
  auto created = agent_org::create_team(
      project_root, NewTeam{.id = id,
                            .name = base::trimmed_unicode_space(wanted.name),
                            .template_name = normalize_template_name(wanted.template_name),
                            .members = std::move(*members),
                            .coordinator = base::trimmed_unicode_space(wanted.coordinator_role),
                            .kind = OrgKind::Team,
                            .teams = {}});
  if (!created) return std::unexpected(from_store(std::move(created.error())));
  return show_team(project_root, id);
}

std::expected<TeamDetail, TeamOpError> update_team(const fs::path& project_root, const config::AiConfig& config,
                                                   const TeamSpec& wanted) {
  if (auto exists = ensure_team_exists(project_root, wanted.id); !exists) return std::unexpected(std::move(exists.error()));
  const std::string id = base::trimmed_unicode_space(wanted.id);
  auto definition = resolve_current_org(project_root, id);
  if (!definition) return std::unexpected(failed(std::move(definition.error())));
  std::vector<TeamMemberSpecInput> members;
  if (!wanted.members.empty()) {
    auto resolved = resolve_team_members(config, wanted.members);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    members = std::move(*resolved);
  } else {
    for (const auto& role : definition->roles) members.push_back({role.id, role.name, role.agent});
  }
  if (members.empty()) return std::unexpected(failed("团队至少需要一个成员"));
  std::string coordinator = base::trimmed_unicode_space(wanted.coordinator_role);
  if (coordinator.empty())
    coordinator = std::ranges::find(members, definition->coordinator, &TeamMemberSpecInput::role_id) != members.end()
                      ? definition->coordinator
                      : members.front().role_id;
  auto updated = update_team_members(project_root, id, base::trimmed_unicode_space(wanted.name), members, coordinator,
                                     wanted.force ? OpenWorkItems::Allow : OpenWorkItems::Refuse);
  if (!updated) return std::unexpected(from_store(std::move(updated.error())));
  return show_team(project_root, id);
}

std::expected<std::string, TeamOpError> delete_team(const fs::path& project_root, std::string_view id,
                                                    OpenWorkItems open_items) {
  if (auto exists = ensure_team_exists(project_root, id); !exists) return std::unexpected(std::move(exists.error()));
  const std::string team_id = base::trimmed_unicode_space(id);
  auto definition = resolve_current_org(project_root, team_id);
  if (!definition) return std::unexpected(failed(std::move(definition.error())));
  auto items = list_org_state_entries(project_root, *definition);
  if (!items) return std::unexpected(failed(fmt::format("读取团队工作项失败: {}", items.error())));
  const auto lines = unfinished_work_item_lines(std::move(*items));
  if (!lines.empty() && open_items == OpenWorkItems::Refuse)
    return std::unexpected(
        TeamOpError{fmt::format("团队 `{}` 还有 {} 个未完成工作项；确认后传 force=true：\n{}", team_id, lines.size(),
                                fmt::join(lines, "\n")),
                    TeamOpErrorKind::Conflict});
  auto removed = remove_team(project_root, team_id, open_items);
  if (!removed) return std::unexpected(from_store(std::move(removed.error())));
  return std::move(*removed);
}

std::expected<void, TeamOpError> journal_admin_action(const fs::path& project_root, std::string_view id,
                                                      std::string_view source, std::string_view action) {
  if (auto appended = team_journal_append(project_root, id, source, action); !appended)
    return std::unexpected(failed(std::move(appended.error())));
  return {};
}

}  // namespace zelt::agent_org
