// The texts behind "/org", "/team" (list and show), "/agents" and the agent name of "/status".
// Organisations and agent profiles come through SlashServices; teams are the team views.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ai/agent_org/teams/team_views.hpp"
#include "ai/slash/slash_services.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::slash {

// The "/team" list: each team's id, name, coordinator, role count and progress.
std::string team_list_text(const std::vector<agent_org::TeamSummary>& teams);
// The "/team <id>" detail; shows the first 8 work items and how many more there are.
std::string team_detail_text(const agent_org::TeamDetail& team);

// The "/org" view of the session's binding, in the session's language.
std::string org_binding_text(session::Session& session, SlashServices& services = slash_services());

// Appends `action` to the team's journal; nothing on success, else the error text.
std::optional<std::string> record_team_admin_action(session::Session& session, std::string_view team_id,
                                                    std::string_view action,
                                                    SlashServices& services = slash_services());

// The name of the session's current agent: a built-in profile, then a configured custom agent,
// else the id itself.
std::string agent_display_name(session::Session& session, SlashServices& services = slash_services());

// The "/agents" text: built-in profiles, then custom agents whose id is not a built-in one, the
// current one marked.
std::string agents_list_text(session::Session& session, SlashServices& services = slash_services());

}  // namespace zelt::slash
