#include "ai/session/delegation/targets.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/org_lifecycle.hpp"
#include "ai/agents/agent_resolution.hpp"
#include "ai/session/session.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "log/log.hpp"

namespace zelt::delegation {

namespace {

constexpr std::string_view kTargetsLog = "ai.delegation";

class BuiltinOrganisationReader final : public OrganisationReader {};

// What resolution reads of the session.
struct Lookup {
  const session::Session& session;
  const OrganisationReader& orgs;
  std::filesystem::path root;

  bool agent_exists(std::string_view id) const {
    return agents::resolve_agent_profile(id, session.config.custom_agents, session.config.prompt_language).has_value();
  }

  // The bound organisation when it loads and is a program.
  std::optional<OrgView> bound_program(std::optional<std::string_view> bound) const {
    if (!bound || base::is_unicode_blank(*bound)) return std::nullopt;
    auto org = orgs.load(root, *bound);
    if (!org || org->kind != OrgKind::Program) return std::nullopt;
    return std::move(*org);
  }

  std::expected<DelegationTarget, std::string> team_and_role(std::string_view text, const std::string& team,
                                                             const std::string& role,
                                                             std::optional<std::string_view> bound) const {
    if (const auto program = bound_program(bound); program && std::ranges::find(program->teams, team) == program->teams.end())
      return std::unexpected(fmt::format("团队 `{}` 不在 program `{}` 的 teams 中（可用: {}）", team, program->name,
                                         fmt::join(program->teams, ", ")));
    auto org = orgs.load(root, team);
    if (!org) return std::unexpected(fmt::format("读取目标团队 `{}` 失败: {}", team, org.error().message));
    if (org->kind == OrgKind::Program)
      return std::unexpected(fmt::format("目标 `{}` 是 program；P1 只允许一层 program → team", team));
    const OrgRoleView* found = find_org_role(*org, role);
    if (found == nullptr) return std::unexpected(fmt::format("目标团队 `{}` 中没有角色 `{}`", team, role));
    if (!agent_exists(found->agent))
      return std::unexpected(fmt::format("团队 `{}` 角色 `{}` 映射的 agent `{}` 不存在", team, role, found->agent));
    log::info(kTargetsLog, fmt::format("跨团队目标 `{}` → team `{}` role `{}` agent `{}`", text, team, role, found->agent));
    return DelegationTarget{found->agent, *found, team};
  }

  // The child team of `program` that `text` names by id, else by display name.
  std::optional<std::string> child_team(const OrgView& program, std::string_view text) const {
    if (const auto it = std::ranges::find(program.teams, text); it != program.teams.end()) return *it;
    for (const auto& id : program.teams)
      if (const auto team = orgs.load(root, id); team && team->name == text) return id;
    return std::nullopt;
  }

  std::expected<DelegationTarget, std::string> coordinator_of(std::string_view text, const std::string& team_id) const {
    auto team = orgs.load(root, team_id);
    if (!team) return std::unexpected(fmt::format("读取目标团队 `{}` 失败: {}", team_id, team.error().message));
    const OrgRoleView* coordinator = find_org_role(*team, team->coordinator);
    if (coordinator == nullptr)
      return std::unexpected(fmt::format("目标团队 `{}` 的 coordinator `{}` 不存在", team_id, team->coordinator));
    if (!agent_exists(coordinator->agent))
      return std::unexpected(fmt::format("团队 `{}` coordinator 映射的 agent `{}` 不存在", team_id, coordinator->agent));
    log::info(kTargetsLog, fmt::format("Program 子团队目标 `{}` → team `{}` coordinator `{}` agent `{}`", text, team_id,
                                team->coordinator, coordinator->agent));
    return DelegationTarget{coordinator->agent, *coordinator, team_id};
  }

  std::optional<OrgRoleView> role_named(std::string_view text, std::optional<std::string_view> bound) const {
    if (bound && !base::is_unicode_blank(*bound)) {
      const auto org = orgs.load(root, *bound);
      if (!org) return std::nullopt;
      const OrgRoleView* role = find_org_role(*org, text);
      return role ? std::optional<OrgRoleView>(*role) : std::nullopt;
    }
    return find_role_in_project(orgs, root, text);
  }
};

}  // namespace

Result<OrgView> OrganisationReader::load(const std::filesystem::path& project_root, std::string_view org_id) const {
  auto org = agent_org::resolve_current_org(project_root, org_id);
  if (!org) return std::unexpected(Error(std::move(org.error())));
  return std::move(*org);
}

std::vector<std::string> OrganisationReader::org_ids(const std::filesystem::path& project_root) const {
  return agent_org::list_project_org_dirs(project_root);
}

const OrganisationReader& builtin_organisation_reader() {
  static const BuiltinOrganisationReader reader;
  return reader;
}

const OrgRoleView* find_org_role(const OrgView& org, std::string_view text) { return agent_org::match_org_role(org, text); }

std::optional<OrgRoleView> find_role_in_project(const OrganisationReader& orgs, const std::filesystem::path& root,
                                                std::string_view text) {
  std::vector<OrgView> loaded;
  for (const auto& id : orgs.org_ids(root))
    if (auto org = orgs.load(root, id)) loaded.push_back(std::move(*org));
  return agent_org::unique_role_match(loaded, text);
}

std::optional<std::pair<std::string, std::string>> split_team_role(std::string_view text) {
  for (const char separator : {'/', ':'}) {
    const auto at = text.find(separator);
    if (at == std::string_view::npos) continue;
    const std::string_view team = base::trim_unicode_space(text.substr(0, at));
    const std::string_view role = base::trim_unicode_space(text.substr(at + 1));
    if (!team.empty() && !role.empty()) return std::pair{std::string(team), std::string(role)};
  }
  return std::nullopt;
}

std::expected<DelegationTarget, std::string> resolve_delegation_target(const session::Session& session,
                                                                       std::string_view target,
                                                                       std::optional<std::string_view> bound_org,
                                                                       const OrganisationReader& orgs) {
  const std::string_view text = base::trim_unicode_space(target);
  if (text.empty()) return DelegationTarget{std::string(target), std::nullopt, std::nullopt};
  const auto& root = session.config.project_root;
  const auto split = split_team_role(text);
  if (!root || base::is_unicode_blank(*root)) {
    if (split) return std::unexpected(std::string("跨团队委派需要项目根目录"));
    return DelegationTarget{std::string(text), std::nullopt, std::nullopt};
  }
  const Lookup lookup{session, orgs, std::filesystem::path(*root)};
  if (split) return lookup.team_and_role(text, split->first, split->second, bound_org);

  if (const auto program = lookup.bound_program(bound_org))
    if (const auto team = lookup.child_team(*program, text)) return lookup.coordinator_of(text, *team);
  if (const auto role = lookup.role_named(text, bound_org)) {
    if (lookup.agent_exists(role->agent)) {
      if (role->agent != text) log::info(kTargetsLog, fmt::format("org 角色 `{}` → agent `{}`", text, role->agent));
      return DelegationTarget{role->agent, *role, std::nullopt};
    }
    log::warn(kTargetsLog, fmt::format("org 角色 `{}` 映射的 agent `{}` 不存在，保留原目标", text, role->agent));
  }
  return DelegationTarget{std::string(text), std::nullopt, std::nullopt};
}

std::string delegation_key(std::string_view agent_id, std::optional<std::string_view> call_id) {
  if (call_id && !call_id->empty()) return fmt::format("{}:{}", agent_id, *call_id);
  return fmt::format("{}:{}", agent_id, base::uuid_v4());
}

std::string child_team_roles_list(const OrganisationReader& orgs, const std::filesystem::path& project_root,
                                  const OrgView& program) {
  std::vector<std::string> entries;
  for (const auto& team_id : program.teams) {
    const auto team = orgs.load(project_root, team_id);
    if (!team || team->kind == OrgKind::Program || team->roles.empty()) continue;
    std::vector<std::string> roles;
    for (const auto& role : team->roles) roles.push_back(fmt::format("{}/{}（{}）", team_id, role.id, role.name));
    entries.push_back(fmt::format("{}（{}）: {}", team->name, team_id, fmt::join(roles, "、")));
  }
  return fmt::format("{}", fmt::join(entries, "；"));
}

}  // namespace zelt::delegation
