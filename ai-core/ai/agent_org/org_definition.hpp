// An organisation of agent roles working on one project (`org.json` in the organisation's folder
// `.zelt-agent/org/<id>/`): the fields the session and the delegation code read of it, that is its
// id and name, whether it is a team or a program of teams, the program's teams, the coordinating
// role and the roles with the agent that plays each. Plain records; the loader of the organisation folder fills
// them and owns their JSON form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record/enumeration.hpp"

namespace zelt::agent_org {

// An ordinary team, or a program whose `teams` name the organisations that form it.
enum class OrgKind : std::uint8_t { Team, Program };
constexpr auto record_words(record::of<OrgKind>) { return record::words<OrgKind>("OrgKind", "team", "program"); }

// One role: its id (unique in the organisation), display name, the id of the agent profile that
// plays it (as written; it may name no profile), its capability words, the tools it may call
// (empty: no restriction), its skills and its worktree word (absent: the delegation default).
struct OrgRole {
  std::string id;
  std::string name;
  std::string agent;
  std::vector<std::string> capabilities;
  std::vector<std::string> tools;
  std::vector<std::string> skills;
  std::optional<std::string> worktree;
  bool operator==(const OrgRole&) const = default;
};

struct OrgDefinition {
  std::string id;
  std::string name;
  OrgKind kind = OrgKind::Team;
  // For a program: the ids of the organisations of the same project that form it.
  std::vector<std::string> teams;
  // The `id` of the role that coordinates the organisation.
  std::string coordinator;
  std::vector<OrgRole> roles;
  bool operator==(const OrgDefinition&) const = default;
};

// An organisation as its lookup gives it: the definition and the lookup's time stamp of it
// (Unix seconds).
struct ResolvedOrg {
  OrgDefinition definition;
  std::int64_t org_time = 0;
  bool operator==(const ResolvedOrg&) const = default;
};

}  // namespace zelt::agent_org
