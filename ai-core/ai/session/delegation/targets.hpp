// Turning the target a parent names in a delegation into the agent that runs it: an agent id, a
// role of one of the project's organisations (by id or name), "team/role" or "team:role" for a
// role of another team, or, for the coordinator of a program, one of its child teams (meaning
// that team's coordinator). Also the delegation key, and the list of child-team roles that a
// program coordinator's system prompt shows.
//
// Organisations are read through OrganisationReader; the built-in reader is the organisation
// model's loader (`org.json` of the project's organisation folders), and tests plug their own.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/agent_org/org_definition.hpp"
#include "base/error.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::delegation {

// What delegation reads of an organisation and its roles: the organisation model's records.
using OrgRoleView = agent_org::OrgRole;
using OrgKind = agent_org::OrgKind;
using OrgView = agent_org::OrgDefinition;

class OrganisationReader {
 public:
  virtual ~OrganisationReader() = default;
  // Loads organisation `org_id` of the project. Built in: agent_org::resolve_current_org (a blank
  // id: the first organisation).
  virtual Result<OrgView> load(const std::filesystem::path& project_root, std::string_view org_id) const;
  // The ids of the project's organisations. Built in: agent_org::list_project_org_dirs.
  virtual std::vector<std::string> org_ids(const std::filesystem::path& project_root) const;
};

const OrganisationReader& builtin_organisation_reader();

// The first role of `org` whose id or name equals the trimmed `text`, ignoring ASCII case
// (agent_org::match_org_role).
const OrgRoleView* find_org_role(const OrgView& org, std::string_view text);
// The role named `text` in the project's organisations, when exactly one organisation has one
// with an agent (agent_org::unique_role_match).
std::optional<OrgRoleView> find_role_in_project(const OrganisationReader& orgs, const std::filesystem::path& root,
                                                std::string_view text);

struct DelegationTarget {
  std::string agent_id;
  std::optional<OrgRoleView> role;
  // The role's team: only for the team-and-role form and for a program's child team.
  std::optional<std::string> team;
  bool operator==(const DelegationTarget&) const = default;
};

// (team, role) split at the first "/" when both sides are non-blank (trimmed), else at the first
// ":" the same way, else none: "x/y/z" gives x and y/z, "/x:y" gives "/x" and "y".
std::optional<std::pair<std::string, std::string>> split_team_role(std::string_view text);

// The agent, role and team for `target`, with the session's project root, configured agents and
// language, and the organisation the session is bound to (`bound_org`). Errors are the texts
// the model is given back.
std::expected<DelegationTarget, std::string> resolve_delegation_target(
    const session::Session& session, std::string_view target, std::optional<std::string_view> bound_org,
    const OrganisationReader& orgs = builtin_organisation_reader());

// "{agent id}:{call id}", with a fresh random UUID when the call id is absent or empty.
std::string delegation_key(std::string_view agent_id, std::optional<std::string_view> call_id);

// "{team name}（{team id}）: {team id}/{role id}（{role name}）、…" per child team of `program` that
// loads, is no program and has roles, joined with "；"; empty when there is none.
std::string child_team_roles_list(const OrganisationReader& orgs, const std::filesystem::path& project_root,
                                  const OrgView& program);

}  // namespace zelt::delegation
