#include "ai/agent_org/teams/team_admin.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/org_lifecycle.hpp"
#include "ai/agent_org/org_validation.hpp"
#include "ai/agent_org/teams/team_admin_lock.hpp"
#include "ai/agent_org/teams/team_journal.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"

namespace zelt::agent_org {

namespace {

namespace fs = std::filesystem;

bool has_role(std::span<const OrgRole> roles, std::string_view id) {
  return std::ranges::find(roles, id, &OrgRole::id) != roles.end();
}

// The role settings of `from` on `role`: everything but the id and agent, and the name only when
// the member named none.
void take_role_settings(OrgRole& role, const OrgRole& from, bool member_named_it) {
  if (!member_named_it) role.name = from.name;
  role.reports_to = from.reports_to;
  role.capabilities = from.capabilities;
  role.tools = from.tools;
  role.skills = from.skills;
  role.memory_scope = from.memory_scope;
  role.worktree = from.worktree;
  role.instructions = from.instructions;
}

// Each new role whose id is the id of one of `settings` takes that role's settings.
void keep_settings_of(std::vector<OrgRole>& roles, std::span<const TeamMemberSpecInput> members,
                      std::span<const OrgRole> settings) {
  for (std::size_t i = 0; i < roles.size(); ++i) {
    const auto from = std::ranges::find(settings, roles[i].id, &OrgRole::id);
    if (from != settings.end()) take_role_settings(roles[i], *from, !base::is_unicode_blank(members[i].name));
  }
}

// The coordinator: the given one, else `preferred` when a role has it, else the first role; then,
// for a program, only the coordinator's role stays.
std::expected<std::string, std::string> choose_coordinator(std::vector<OrgRole>& roles, std::string_view given,
                                                           std::optional<std::string_view> preferred, OrgKind kind) {
  std::string coordinator = base::trimmed_unicode_space(given);
  if (coordinator.empty()) coordinator = preferred && has_role(roles, *preferred) ? std::string(*preferred) : roles.front().id;
  if (!has_role(roles, coordinator)) return std::unexpected(fmt::format("coordinator `{}` 不在成员中", coordinator));
  if (kind == OrgKind::Program) std::erase_if(roles, [&](const OrgRole& role) { return role.id != coordinator; });
  return coordinator;
}

void keep_channel_members(std::vector<OrgChannel>& channels, std::span<const OrgRole> roles) {
  for (auto& channel : channels)
    std::erase_if(channel.members, [&](const std::string& member) { return !has_role(roles, member); });
}

std::expected<std::optional<OrgDefinition>, std::string> find_team_template(const fs::path& root, std::string_view name) {
  if (name.empty()) return std::optional<OrgDefinition>();
  if (auto preset = find_org_preset(name)) return preset;
  auto local = load_org_template(root, name);
  if (!local) return std::unexpected(std::move(local.error()));
  if (!*local) return std::unexpected(fmt::format("未知团队模板 `{}`", name));
  return local;
}

// The work items of `org`; a listing that fails counts as none.
std::vector<WorkItem> org_items_or_none(const fs::path& root, const OrgDefinition& org) {
  auto items = list_org_state_entries(root, org);
  return items ? std::move(*items) : std::vector<WorkItem>{};
}

std::string sub_team_label(const fs::path& root, const std::string& id) {
  auto team = resolve_current_org(root, id);
  return team ? fmt::format("{}（{}）", team->name, id) : id;
}

}  // namespace

std::expected<std::string, std::string> create_team(const fs::path& project_root, const NewTeam& team) {
  std::string wanted = base::trimmed_unicode_space(team.id);
  if (wanted.empty()) wanted = "team-" + base::uuid_v4().substr(0, 6);
  auto id = validate_org_id(wanted);
  if (!id) return std::unexpected(std::move(id.error()));
  auto lock = acquire_team_admin_lock(project_root, kTeamAdminLockWait);
  if (!lock) return std::unexpected(std::move(lock.error()));
  auto folder = org_dir(project_root, *id);
  if (!folder) return std::unexpected(std::move(folder.error()));
  std::error_code ec;
  if (fs::exists(*folder / "org.json", ec)) return std::unexpected(fmt::format("团队 `{}` 已存在", *id));
  const std::string template_name = base::trimmed_unicode_space(team.template_name);
  auto found = find_team_template(project_root, template_name);
  if (!found) return std::unexpected(std::move(found.error()));
  const std::optional<OrgDefinition>& from = *found;

  std::vector<OrgRole> roles;
  if (!team.members.empty()) {
    auto made = team_roles_from_members(team.members);
    if (!made) return std::unexpected(std::move(made.error()));
    roles = std::move(*made);
    if (from) keep_settings_of(roles, team.members, from->roles);
  } else if (from) {
    roles = from->roles;
  }
  if (roles.empty()) return std::unexpected(std::string("团队至少需要一个成员"));
  auto coordinator = choose_coordinator(
      roles, team.coordinator, from ? std::optional<std::string_view>(from->coordinator) : std::nullopt, team.kind);
  if (!coordinator) return std::unexpected(std::move(coordinator.error()));

  OrgDefinition definition;
  if (from) {
    definition = *from;
    keep_channel_members(definition.channels, roles);
    definition.secondmates.clear();
  }
  definition.id = *id;
  const std::string name = base::trimmed_unicode_space(team.name);
  definition.name = !name.empty() ? name : from ? from->name : *id;
  definition.kind = team.kind;
  definition.teams = team.teams;
  definition.workspace = fmt::format(".zelt-agent/org/{}", *id);
  definition.coordinator = *coordinator;
  definition.roles = std::move(roles);
  if (auto refused = validate_org_definition(definition)) return std::unexpected(std::move(*refused));

  if (auto made = create_org_folders(*folder); !made) return std::unexpected(made.error());
  if (auto written = write_json_file(*folder / "org.json", serialize_org_definition(definition)); !written)
    return std::unexpected(written.error());
  if (auto logged = journal_team_created(*folder, definition.id, template_name, definition.roles); !logged)
    return std::unexpected(logged.error());

  std::string members_of_program;
  if (definition.kind == OrgKind::Program) {
    std::vector<std::string> labels;
    for (const auto& sub : team.teams) labels.push_back(sub_team_label(project_root, sub));
    members_of_program = fmt::format(" · 包含 {} 个团队：{}", team.teams.size(), fmt::join(labels, ", "));
  }
  return fmt::format("✅ 已创建{} `{}`（{}）· members={} · coordinator={}{}",
                     definition.kind == OrgKind::Program ? "项目群" : "团队", definition.id, definition.name,
                     definition.roles.size(), definition.coordinator, members_of_program);
}

std::expected<std::string, std::string> update_team_members(const fs::path& project_root, std::string_view org_id,
                                                            std::string_view name,
                                                            std::span<const TeamMemberSpecInput> members,
                                                            std::string_view coordinator, OpenWorkItems open_items) {
  auto lock = acquire_team_admin_lock(project_root, kTeamAdminLockWait);
  if (!lock) return std::unexpected(std::move(lock.error()));
  auto org = resolve_current_org(project_root, org_id);
  if (!org) return std::unexpected(std::move(org.error()));
  auto made = team_roles_from_members(members);
  if (!made) return std::unexpected(std::move(made.error()));
  std::vector<OrgRole> roles = std::move(*made);
  keep_settings_of(roles, members, org->roles);
  auto chosen = choose_coordinator(roles, coordinator, std::nullopt, org->kind);
  if (!chosen) return std::unexpected(std::move(chosen.error()));

  std::vector<std::string> removed;
  for (const auto& role : org->roles)
    if (!has_role(roles, role.id)) removed.push_back(role.id);
  if (!removed.empty()) {
    const auto lines = open_items_of_roles(org_items_or_none(project_root, *org), removed);
    if (!lines.empty() && open_items == OpenWorkItems::Refuse)
      return std::unexpected(
          fmt::format("以下工作项仍由被移除的角色持有；确认后传 force=true：\n{}", fmt::join(lines, "\n")));
  }
  if (const std::string renamed = base::trimmed_unicode_space(name); !renamed.empty()) org->name = renamed;
  keep_channel_members(org->channels, roles);
  org->roles = std::move(roles);
  org->coordinator = std::move(*chosen);
  if (auto saved = save_org_definition(project_root, *org); !saved) return std::unexpected(saved.error());
  auto folder = org_dir(project_root, org->id);
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (auto logged = journal_team_updated(*folder, org->id, org->roles); !logged) return std::unexpected(logged.error());
  return fmt::format("✅ 团队 `{}` 已更新：members={} · coordinator={}", org->id, org->roles.size(), org->coordinator);
}

std::expected<std::string, std::string> set_program_teams(const fs::path& project_root, std::string_view org_id,
                                                          std::span<const std::string> teams) {
  auto org = resolve_current_org(project_root, org_id);
  if (!org) return std::unexpected(std::move(org.error()));
  if (org->kind != OrgKind::Program) return std::unexpected(fmt::format("`{}` 不是 program，不能设置子团队", org_id));
  org->teams.clear();
  for (const auto& team : teams)
    if (std::string id = base::trimmed_unicode_space(team); !id.empty()) org->teams.push_back(std::move(id));
  if (auto saved = save_org_definition(project_root, *org); !saved) return std::unexpected(saved.error());
  return fmt::format("✅ 项目群 `{}` 的子团队已更新：{}", org->id, fmt::join(org->teams, ", "));
}

std::expected<std::string, std::string> remove_team(const fs::path& project_root, std::string_view org_id,
                                                    OpenWorkItems open_items) {
  auto lock = acquire_team_admin_lock(project_root, kTeamAdminLockWait);
  if (!lock) return std::unexpected(std::move(lock.error()));
  auto org = resolve_current_org(project_root, org_id);
  if (!org) return std::unexpected(std::move(org.error()));
  auto folder = org_dir(project_root, org->id);
  if (!folder) return std::unexpected(std::move(folder.error()));
  const auto open = retain_open_work_items(org_items_or_none(project_root, *org)).size();
  if (open > 0 && open_items == OpenWorkItems::Refuse)
    return std::unexpected(fmt::format("团队 `{}` 还有 {} 个未完成工作项；确认后传 force=true", org->id, open));
  const fs::path trash = project_root / ".zelt-agent" / "org" / ".trash";
  std::error_code ec;
  fs::create_directories(trash, ec);
  if (ec) return std::unexpected(fmt::format("创建 trash 失败: {}", ec.message()));
  const std::string moved =
      fmt::format("{}-{}", org->id, base::local_time_text(std::chrono::system_clock::now(), "%Y%m%d-%H%M%S"));
  fs::rename(*folder, trash / moved, ec);
  if (ec) return std::unexpected(fmt::format("移动团队到 trash 失败: {}", ec.message()));
  return fmt::format("✅ 团队 `{}` 已移到 .zelt-agent/org/.trash/{}（可手动恢复）", org->id, moved);
}

}  // namespace zelt::agent_org
