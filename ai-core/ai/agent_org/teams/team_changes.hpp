// The write side of a project's teams as the `org` command, the slash commands and the team routes
// ask for it: creating a team from a template and a member list, changing its name, members and
// coordinator, and moving it to the trash. Each request is prepared and checked here (trimming,
// template aliases, members against the known agents, unfinished work before a deletion) before
// the team store (team_admin.hpp) is called, so a refusal found here changes no file; the store
// repeats its own checks under the project's team administration lock. Store texts become
// TeamOpError kinds through classify_team_error. Any thread; blocks while the store waits for the
// lock.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/agent_org/team_definition.hpp"
#include "ai/agent_org/teams/team_admin.hpp"
#include "ai/agent_org/teams/team_views.hpp"

namespace zelt::config {
struct AiConfig;
}

namespace zelt::agent_org {

// The template a name or alias stands for: blank gives "software-factory", "开发", "调研" and
// "量化" give "software-factory", "research-desk" and "trading-desk"; anything else trimmed.
std::string normalize_template_name(std::string_view text);

// Locked for a text about the management lock ("管理锁"), Conflict for an existing team, unfinished
// work items or items held by removed roles, else Failed.
TeamOpErrorKind classify_team_error(std::string_view message);

// The members with trimmed texts and each agent known to `config` (a configured agent profile,
// else a built-in one); an empty role id takes the agent id. Failures (Failed): "团队成员缺少
// agent", "未知 Agent `{agent}`；可用 Agent: {ids}" with every built-in and configured id once,
// sorted, joined with ", ".
std::expected<std::vector<TeamMemberSpecInput>, TeamOpError> resolve_team_members(
    const config::AiConfig& config, std::span<const TeamMemberSpecInput> members);

// Creates team `wanted.id` (an ordinary team without member teams) and returns its view. An empty
// name, member list or coordinator takes the template's. Failures: "团队 id 不能为空", the id
// check's text, "团队 `{id}` 已存在" (Conflict, before any agent is looked up), the member texts,
// then the store's texts by their kind.
std::expected<TeamDetail, TeamOpError> create_team(const std::filesystem::path& project_root,
                                                   const config::AiConfig& config, const TeamSpec& wanted);

// Changes team `wanted.id`: a non-empty name renames, a non-empty member list replaces all roles
// (else the roles stay), the coordinator is the given one, else the current one while it is still
// a role, else the first. `wanted.force` lets roles that hold unfinished work items go. Returns the
// view after the change. Failures: ensure_team_exists's, the loader's, the member texts, "团队至少
// 需要一个成员", then the store's texts by their kind.
std::expected<TeamDetail, TeamOpError> update_team(const std::filesystem::path& project_root,
                                                   const config::AiConfig& config, const TeamSpec& wanted);

// Moves team `id` to `.zelt-agent/org/.trash/` and returns the store's text naming the folder.
// Unless `open_items` allows it, unfinished items refuse: "团队 `{id}` 还有 {n} 个未完成工作项；确认后传
// force=true：\n{lines}" (Conflict), each line "{id} [{status}] {title}". Other failures:
// ensure_team_exists's, the loader's, "读取团队工作项失败: {error}", the store's by their kind.
std::expected<std::string, TeamOpError> delete_team(const std::filesystem::path& project_root, std::string_view id,
                                                    OpenWorkItems open_items);

// Appends the administrative `action` of `source` ("cli", "http" or "slash") to the journal of team
// `id` (team_journal_append, whose text a refusal carries as Failed). Every change the command
// line and the team routes make is recorded through this.
std::expected<void, TeamOpError> journal_admin_action(const std::filesystem::path& project_root, std::string_view id,
                                                      std::string_view source, std::string_view action);

}  // namespace zelt::agent_org
