// The texts behind "/org", "/team" (list and show), "/agents" and the agent name of "/status".
// Organisations, teams and agent profiles come through SlashServices.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ai/slash/slash_services.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::slash {

// The work-item counters of a team as lists show them.
struct TeamCounters {
  std::size_t done = 0, total = 0, in_progress = 0, blocked = 0, in_review = 0, attempts = 0;
};
std::string team_counters_text(const TeamCounters& counters);

struct TeamSummary {
  std::string id, name, coordinator;
  std::size_t role_count = 0;
  TeamCounters counters;
};
struct TeamWorkItem {
  std::string status, id, title, role;
};
struct TeamDetail {
  std::string id, name, coordinator;
  std::vector<std::string> roles;
  TeamCounters counters;
  std::vector<TeamWorkItem> work_items;
};

std::string team_list_text(const std::vector<TeamSummary>& teams);
// Shows the first 8 work items and how many more there are.
std::string team_detail_text(const TeamDetail& team);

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
