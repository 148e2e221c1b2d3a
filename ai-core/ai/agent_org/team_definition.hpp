// The team body that the team routes read (create and update): the team's id, name, template,
// members and coordinator role, and whether an existing team may be replaced. Every field may be
// left out, so an empty object is a valid team body; what an empty text means is the route's.
#pragma once

#include <string>
#include <vector>

#include "base/record/record.hpp"

namespace zelt::agent_org {

// One member of a team body: the agent is required, the role and name default to empty text.
struct TeamMemberSpecInput {
  std::string role_id;
  std::string name;
  std::string agent;
};
constexpr auto record_fields(record::of<TeamMemberSpecInput>) {
  using M = TeamMemberSpecInput;
  return record::describe<M>("TeamMemberSpecInput", record::field("role_id", &M::role_id, record::default_value),
                             record::field("name", &M::name, record::default_value), record::field("agent", &M::agent));
}

struct TeamSpec {
  std::string id;
  std::string name;
  std::string template_name;  // key "template"
  std::vector<TeamMemberSpecInput> members;
  std::string coordinator_role;
  bool force = false;
};
constexpr auto record_fields(record::of<TeamSpec>) {
  using T = TeamSpec;
  return record::describe<T>("TeamSpec", record::defaults, record::field("id", &T::id), record::field("name", &T::name),
                             record::field("template", &T::template_name), record::field("members", &T::members),
                             record::field("coordinator_role", &T::coordinator_role), record::field("force", &T::force));
}

}  // namespace zelt::agent_org
