// The team rows of the organisation tool. The member list is read here (parse_team_members), so a
// bad list is refused before the team administration takes its lock; everything else (ids,
// templates, the coordinator, unfinished work items, the lock) is the administration's to check.
#include "ai/org_tool/org_tool_rows.hpp"

#include <vector>

#include <fmt/format.h>

#include "ai/agent_org/org_tool_args.hpp"
#include "ai/agent_org/teams/team_admin.hpp"
#include "base/utf8.hpp"

namespace zelt::agent_org::org_tool {
namespace {

// The trimmed, non-blank string elements of the array `teams`; none when it is no array.
std::vector<std::string> sub_team_ids(const nlohmann::json* teams) {
  std::vector<std::string> ids;
  if (teams == nullptr || !teams->is_array()) return ids;
  for (const auto& element : *teams) {
    if (!element.is_string()) continue;
    if (const auto id = base::trim_unicode_space(element.get_ref<const std::string&>()); !id.empty())
      ids.emplace_back(id);
  }
  return ids;
}

OpenWorkItems open_items_of(const nlohmann::json& arguments) {
  return tools::true_flag_arg(arguments, "force") ? OpenWorkItems::Allow : OpenWorkItems::Refuse;
}

}  // namespace

RowResult team_create_row(const std::filesystem::path& root, const nlohmann::json& arguments) {
  auto members = parse_team_members(arguments);
  if (!members) return std::unexpected(std::move(members.error()));
  NewTeam team;
  team.id = text_arg(arguments, "team_id");
  team.name = text_arg(arguments, "name");
  team.members = std::move(*members);
  team.coordinator = text_arg(arguments, "coordinator_role");
  if (text_arg(arguments, "team_kind") == "program") {
    team.kind = OrgKind::Program;
    team.teams = sub_team_ids(member_arg(arguments, "teams"));
  } else {
    team.template_name = text_arg(arguments, "template");
  }
  return create_team(root, team);
}

RowResult team_update_row(const std::filesystem::path& root, std::string_view org, const nlohmann::json& arguments) {
  auto members = parse_team_members(arguments);
  if (!members) return std::unexpected(std::move(members.error()));
  auto updated = update_team_members(root, org, text_arg(arguments, "name"), *members,
                                     text_arg(arguments, "coordinator_role"), open_items_of(arguments));
  if (!updated) return updated;
  const nlohmann::json* teams = member_arg(arguments, "teams");
  if (teams == nullptr || !teams->is_array()) return updated;
  auto set = set_program_teams(root, org, sub_team_ids(teams));
  if (!set) return std::unexpected(std::move(set.error()));
  return fmt::format("{}\n{}", *updated, *set);
}

RowResult team_delete_row(const std::filesystem::path& root, std::string_view org, const nlohmann::json& arguments) {
  return remove_team(root, org, open_items_of(arguments));
}

}  // namespace zelt::agent_org::org_tool
