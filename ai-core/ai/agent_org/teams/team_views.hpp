// The read side of a project's teams as people and scripts see them: the team list, one team with
// its roles, work items, progress and budget, and its progress alone, each a record with a fixed
// JSON key order (the `org` command prints them, the team routes return them), and the error
// every team operation, read or write, fails with. Views read the files afresh, take no lock and
// write nothing. Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/agent_org/org_definition.hpp"
#include "ai/agent_org/org_records.hpp"
#include "ai/agent_org/work_item.hpp"
#include "base/record/record.hpp"

namespace zelt::agent_org {

// What kind of failure a team operation met; the `org` command exits with the number plus one,
// so the numbers are fixed.
enum class TeamOpErrorKind : std::uint8_t { Failed = 0, NotFound = 1, Conflict = 2, Locked = 3 };

struct TeamOpError {
  std::string message;  // shown to the user unchanged
  TeamOpErrorKind kind = TeamOpErrorKind::Failed;
  bool operator==(const TeamOpError&) const = default;
};

// The progress figures of a team's work items (count_state_by_status).
using TeamProgress = BacklogStats;

// One row of the team list; `id` is the definition's, not the folder's name.
struct TeamSummary {
  std::string id;
  std::string name;
  OrgKind kind = OrgKind::Team;
  std::vector<std::string> teams;  // a program's member teams
  std::string coordinator;
  std::size_t role_count = 0;
  TeamProgress progress;
  bool operator==(const TeamSummary&) const = default;
};
constexpr auto record_fields(record::of<TeamSummary>) {
  using S = TeamSummary;
  return record::describe<S>("TeamSummary", record::defaults, record::field("id", &S::id),
                             record::field("name", &S::name), record::field("kind", &S::kind),
                             record::field("teams", &S::teams, record::skip_if_empty),
                             record::field("coordinator", &S::coordinator), record::field("role_count", &S::role_count),
                             record::field("progress", &S::progress));
}

struct TeamMemberView {
  std::string id;
  std::string name;
  std::string agent;
  std::vector<std::string> capabilities;
  std::vector<std::string> tools;
  std::optional<std::string> worktree;  // written as null when the role has none
  bool operator==(const TeamMemberView&) const = default;
};
constexpr auto record_fields(record::of<TeamMemberView>) {
  using V = TeamMemberView;
  return record::describe<V>("TeamMemberView", record::defaults, record::field("id", &V::id),
                             record::field("name", &V::name), record::field("agent", &V::agent),
                             record::field("capabilities", &V::capabilities), record::field("tools", &V::tools),
                             record::field("worktree", &V::worktree));
}

struct WorkItemView {
  std::string id;
  std::string title;
  std::string role;
  std::string status;
  std::string depends_on;  // as stored
  std::string test_command;
  std::uint32_t attempts = 0;
  std::uint32_t max_attempts = 0;
  std::string last_error;
  bool operator==(const WorkItemView&) const = default;
};
constexpr auto record_fields(record::of<WorkItemView>) {
  using V = WorkItemView;
  return record::describe<V>("WorkItemView", record::defaults, record::field("id", &V::id),
                             record::field("title", &V::title), record::field("role", &V::role),
                             record::field("status", &V::status), record::field("depends_on", &V::depends_on),
                             record::field("test_command", &V::test_command), record::field("attempts", &V::attempts),
                             record::field("max_attempts", &V::max_attempts), record::field("last_error", &V::last_error));
}

// A team's spending against its budget (org_budget_status); numbers that are not finite are
// written as null.
struct TeamBudgetView {
  std::optional<std::uint64_t> max_tokens;
  std::optional<double> max_cost_usd;
  std::uint64_t tokens = 0;
  double cost_usd = 0.0;
  bool enforce = false;
  bool exceeded = false;
  bool operator==(const TeamBudgetView&) const = default;
};
constexpr auto record_fields(record::of<TeamBudgetView>) {
  using V = TeamBudgetView;
  return record::describe<V>("TeamBudgetView", record::defaults, record::field("max_tokens", &V::max_tokens),
                             record::field("max_cost_usd", &V::max_cost_usd), record::field("tokens", &V::tokens),
                             record::field("cost_usd", &V::cost_usd), record::field("enforce", &V::enforce),
                             record::field("exceeded", &V::exceeded));
}

struct TeamDetail {
  std::string id;
  std::string name;
  OrgKind kind = OrgKind::Team;
  std::vector<std::string> teams;
  std::string coordinator;
  std::vector<TeamMemberView> roles;  // in the definition's order
  std::vector<WorkItemView> items;  // in work-item order (list_org_state_entries)
  TeamProgress progress;
  std::optional<TeamBudgetView> budget;  // none (null) when the budget state could not be read
  bool operator==(const TeamDetail&) const = default;
};
constexpr auto record_fields(record::of<TeamDetail>) {
  using D = TeamDetail;
  return record::describe<D>("TeamDetail", record::defaults, record::field("id", &D::id),
                             record::field("name", &D::name), record::field("kind", &D::kind),
                             record::field("teams", &D::teams, record::skip_if_empty),
                             record::field("coordinator", &D::coordinator), record::field("roles", &D::roles),
                             record::field("items", &D::items), record::field("progress", &D::progress),
                             record::field("budget", &D::budget));
}

struct TeamProgressReply {
  std::string id;
  std::string name;
  TeamProgress progress;
  bool operator==(const TeamProgressReply&) const = default;
};
constexpr auto record_fields(record::of<TeamProgressReply>) {
  using V = TeamProgressReply;
  return record::describe<V>("TeamProgressReply", record::defaults, record::field("id", &V::id),
                             record::field("name", &V::name), record::field("progress", &V::progress));
}

// The project folder of every operation below is an existing, canonical folder.

// Succeeds when team `id` (trimmed) has an `org.json` file. Failures: "团队 id 不能为空" and the
// id check's text (Failed), "团队 `{id}` 不存在" (NotFound).
std::expected<void, TeamOpError> ensure_team_exists(const std::filesystem::path& project_root, std::string_view id);

// The teams of the project in ascending folder order (folders without `org.json` are not teams).
// One definition that does not load fails the whole list with the loader's text; items that do
// not list: "读取团队 `{id}` 工作项失败: {error}".
std::expected<std::vector<TeamSummary>, TeamOpError> list_teams(const std::filesystem::path& project_root);

// Team `id` in full: ensure_team_exists's failures, the loader's text, "读取团队工作项失败: {error}".
// A budget state that does not read leaves `budget` empty; the view is still returned.
std::expected<TeamDetail, TeamOpError> show_team(const std::filesystem::path& project_root, std::string_view id);

// The id, name and progress of team `id`, failing as show_team does.
std::expected<TeamProgressReply, TeamOpError> team_progress(const std::filesystem::path& project_root,
                                                           std::string_view id);

// "✓ {done}/{total} · ▶ {running} · ⛔ {blocked} · 🔍 {review} · attempts {attempts}", the progress as
// every team list and detail prints it.
std::string team_progress_line(const TeamProgress& progress);

// The stable documents of `org list|show|progress --json`: the record written with two blanks a
// level and one line feed after it; "JSON 序列化失败: {}" with the writer's text when it cannot be
// written (nothing is printed then).
Result<std::string> org_json_document(const std::vector<TeamSummary>& teams);
Result<std::string> org_json_document(const TeamDetail& detail);
Result<std::string> org_json_document(const TeamProgressReply& progress);

TeamMemberView team_member_view(const OrgRole& role);
WorkItemView work_item_view(const WorkItem& item);

}  // namespace zelt::agent_org
