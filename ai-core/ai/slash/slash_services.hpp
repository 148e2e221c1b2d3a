// What the slash commands reach of subsystems built elsewhere: organisation folders and
// definitions, the team journal and the built-in agent profiles. Installed once at start-up by
// the program that has them; the built-ins say the service is not in this build, never success.
// Members are called on the thread that owns the session.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/session/session.hpp"
#include "base/error.hpp"

namespace zelt::slash {

// An agent a session may switch to.
struct AgentEntry {
  std::string id;
  std::string name;
};

// What the "/org" view needs of one organisation.
struct OrgFacts {
  std::vector<std::string> role_agents;  // the agent of each role
  bool has_budget = false;
};

class SlashServices {
 public:
  virtual ~SlashServices() = default;
  // The built-in agent profiles in the session's language.
  virtual Result<std::vector<AgentEntry>> builtin_agent_profiles(session::Session& session);
  // The names of the organisation folders of `project_root`.
  virtual Result<std::vector<std::string>> org_names(session::Session& session, std::string_view project_root);
  // Loads organisation `org_id` of `project_root`; the error text says why it cannot be used.
  virtual Result<OrgFacts> load_org(session::Session& session, std::string_view project_root, std::string_view org_id);
  // Appends `action` to the journal of team `team_id` with the source word "slash".
  virtual Result<void> append_team_journal(session::Session& session, std::string_view project_root,
                                           std::string_view team_id, std::string_view action);
};

// The services in use: the installed ones, else the built-ins.
SlashServices& slash_services();
void install_slash_services(std::shared_ptr<SlashServices> services);

}  // namespace zelt::slash
