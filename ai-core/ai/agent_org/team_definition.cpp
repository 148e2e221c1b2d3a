#include "ai/agent_org/team_definition.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ai/agent_org/org_folder.hpp"
#include "base/utf8.hpp"

namespace zelt::agent_org {

std::expected<std::vector<OrgRole>, std::string> team_roles_from_members(std::span<const TeamMemberSpecInput> members) {
  if (members.empty()) return std::unexpected(std::string("团队至少需要一个成员"));
  std::vector<OrgRole> roles;
  for (const auto& member : members) {
    const std::string agent(base::trim_unicode_space(member.agent));
    if (agent.empty()) return std::unexpected(std::string("团队成员缺少 agent"));
    const auto given = base::trim_unicode_space(member.role_id);
    auto id = validate_org_id(given.empty() ? std::string_view(agent) : given);
    if (!id) return std::unexpected(std::move(id.error()));
    if (std::ranges::find(roles, *id, &OrgRole::id) != roles.end())
      return std::unexpected(fmt::format("重复成员角色 id `{}`", *id));
    const auto name = base::trim_unicode_space(member.name);
    OrgRole role;
    role.id = std::move(*id);
    role.name = name.empty() ? agent : std::string(name);
    role.agent = agent;
    role.instructions = "按 Firstmate 的 brief 执行；完成后用 agent_org(action=update) 汇报。";
    roles.push_back(std::move(role));
  }
  return roles;
}

}  // namespace zelt::agent_org
