// The team body that the team routes read (create and update): the team's id, name, template,
// members and coordinator role, and whether an existing team may be replaced. Every field may be
// left out, so an empty object is a valid team body; what an empty text means is the route's.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "ai/agent_org/org_definition.hpp"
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

// The roles of a team made from its members, in member order: the role id is the trimmed
// `role_id`, else the trimmed agent (the id rule applies); the name the trimmed name, else the
// agent; the standing instructions "按 Firstmate 的 brief 执行；完成后用 agent_org(action=update)
// 汇报。". Refusals: "团队至少需要一个成员", "团队成员缺少 agent", the id rule's text and
// "重复成员角色 id `{id}`".
std::expected<std::vector<OrgRole>, std::string> team_roles_from_members(std::span<const TeamMemberSpecInput> members);

}  // namespace zelt::agent_org
