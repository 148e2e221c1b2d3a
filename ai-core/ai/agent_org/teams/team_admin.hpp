// Administration of a project's teams and programs: creating one (optionally from a built-in
// preset or a template file of the project), replacing its members, setting a program's
// sub-teams and moving a team to the project's trash. Creating, replacing and removing hold the
// project's team administration lock (team_admin_lock.hpp, waited for 10 s). The organisation
// tool, the `org` command, the slash commands and the team routes all call these. Each answers a
// one-line confirmation for the user or the refusal's text; every check runs before anything of
// the organisation is written. Any thread; blocks while it waits for the lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/agent_org/org_definition.hpp"
#include "ai/agent_org/team_definition.hpp"

namespace zelt::agent_org {

// Whether a change may leave unfinished work items without their role (or remove a team that
// still has some).
enum class OpenWorkItems : std::uint8_t { Refuse, Allow };

// What a new team is made of. Texts are trimmed before use, except the sub-team ids of a
// program, which are kept as given. Members become roles as team_roles_from_members makes them.
struct NewTeam {
  std::string id;             // blank: "team-" and 6 hexadecimal digits of a fresh UUID
  std::string name;           // blank: the template's name, else the id
  std::string template_name;  // a preset id, else the project's template file; blank: none
  std::vector<TeamMemberSpecInput> members;  // none: the template's roles
  std::string coordinator;    // blank: the template's coordinator when a role has it, else the first role
  OrgKind kind = OrgKind::Team;
  std::vector<std::string> teams;  // a program's sub-teams
};

// Creates the team: `org.json` in the folders briefs, state and reports of `.zelt-agent/org/<id>`,
// and the journal's "team_created". A program keeps its coordinator's role only. Refusals: the id
// check, the lock's texts, "团队 `{id}` 已存在", the template loader's texts, "未知团队模板 `{name}`",
// the member texts, "coordinator `{id}` 不在成员中", validation, the folders', write's and
// journal's errors (`org.json` stays written when only the journal fails). Confirmation:
// "✅ 已创建团队 `{id}`（{name}）· members={n} · coordinator={id}", for a program "已创建项目群"
// and " · 包含 {n} 个团队：{list}" (each sub-team "{name}（{id}）" when it opens, else its id).
std::expected<std::string, std::string> create_team(const std::filesystem::path& project_root, const NewTeam& team);

// Replaces the roles of organisation `org_id` (blank: the first) by `members`: a member whose role
// id names an existing role keeps that role's settings (and its name when the member gives none);
// the coordinator is the given one, else the first role; channels keep only members that remain;
// a program keeps the coordinator's role only; a non-blank `name` renames. Roles that go away
// must hold no unfinished work item unless `open_items` allows it: "以下工作项仍由被移除的角色持有；
// 确认后传 force=true：\n{lines}", each "{id} [{status}] {title}". Journal: "team_updated".
// Confirmation: "✅ 团队 `{id}` 已更新：members={n} · coordinator={id}".
std::expected<std::string, std::string> update_team_members(const std::filesystem::path& project_root,
                                                            std::string_view org_id, std::string_view name,
                                                            std::span<const TeamMemberSpecInput> members,
                                                            std::string_view coordinator, OpenWorkItems open_items);

// Sets the sub-teams of program `org_id` to the trimmed, non-blank `teams` (whether they exist is
// not checked; validation refuses repeats and the program itself). Takes no lock, writes no
// journal line. "`{org_id}` 不是 program，不能设置子团队" for a plain team (the id as given);
// confirmation "✅ 项目群 `{id}` 的子团队已更新：{list}".
std::expected<std::string, std::string> set_program_teams(const std::filesystem::path& project_root,
                                                          std::string_view org_id, std::span<const std::string> teams);

// Moves the folder of organisation `org_id` in one rename to
// `.zelt-agent/org/.trash/<id>-<local %Y%m%d-%H%M%S>`, all its files kept, so moving it back
// restores it. Unfinished work items refuse unless allowed: "团队 `{id}` 还有 {n} 个未完成工作项；
// 确认后传 force=true"; "创建 trash 失败: {error}", "移动团队到 trash 失败: {error}".
// Confirmation "✅ 团队 `{id}` 已移到 .zelt-agent/org/.trash/{folder}（可手动恢复）".
std::expected<std::string, std::string> remove_team(const std::filesystem::path& project_root, std::string_view org_id,
                                                    OpenWorkItems open_items);

}  // namespace zelt::agent_org
