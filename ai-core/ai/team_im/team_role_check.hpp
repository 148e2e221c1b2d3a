// The checks on what an organisation role may do: which tools a session playing the role may call
// (the tool dispatch asks before every call) and which organisation actions it may perform (the
// organisation tool asks before it acts for a role). Both read `org.json` afresh on each call and
// let everything pass when the organisation or the role cannot be found: they narrow a known
// role, they are not the gate of unknown callers. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zelt::team_im {

// None (allowed) or the denial text for `tool` by the role of `org_id` whose agent or id is the
// trimmed `role`. Allowed for an empty project root, a blank organisation id or role, an
// organisation that does not load, no such role, a role with no `tools`, a tool the role lists
// (both sides through the tool catalogue's consolidated names) and the tools every agent keeps.
// Denied: "⛔ 团队角色 `{role id}` 不允许工具 `{tool}`（平台角色权限）。…".
std::optional<std::string> org_role_allows_tool(const std::filesystem::path& project_root, std::string_view org_id,
                                                std::string_view role, std::string_view tool);

// None (allowed) or the denial text for the organisation tool's `action` with `arguments` (the
// call's JSON arguments) by the role found as org_role_allows_tool finds it. The coordinator may
// do everything; the coordinator's actions (brief, intake, team_*, merge_apply, template_save,
// program_*, secondmate_*) are refused to the other roles; veto, review and resolve_veto need the
// "review" capability; an update whose trimmed `status` is done or cancelled needs "approve".
std::optional<std::string> check_team_action(const std::filesystem::path& project_root, std::string_view org_id,
                                             std::string_view role, std::string_view action,
                                             const nlohmann::json& arguments);

// Makes org_role_allows_tool the tool dispatch's role check (`DispatchServices::org_role_refusal`),
// keeping the other installed services. Call once at start-up.
void install_team_role_checks();

}  // namespace zelt::team_im
