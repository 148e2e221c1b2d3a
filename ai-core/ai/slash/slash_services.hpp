// What the slash commands reach of subsystems built elsewhere: organisation folders and
// definitions, the team journal, the built-in agent profiles, the delegation authorisation, the
// MCP connection pool and the pairing store of the remote bots. Installed once at start-up by
// the program that has them; the built-ins say the service is not in this build, never success
// (the pairing store's built-in holds no pending and no approved user, which is what a process
// without a running chat channel has).
// Members are called on the thread that owns the session.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::slash {

// An agent a session may switch to.
struct AgentEntry {
  std::string id;
  std::string name;
};

// What the "/org" view needs of one organisation.
// The direct-message pairings of the remote bots, in store order.
struct PairingStatus {
  std::vector<std::string> pending;
  std::vector<std::string> approved;
};

struct OrgFacts {
  std::vector<std::string> role_agents;  // the agent of each role
  bool has_budget = false;
};

class SlashServices {
 public:
  virtual ~SlashServices() = default;
  // The built-in agent profiles in the session's language. Built in: the agents library's.
  virtual Result<std::vector<AgentEntry>> builtin_agent_profiles(session::Session& session);
  // The names of the organisation folders of `project_root` (agent_org::list_project_org_dirs).
  virtual Result<std::vector<std::string>> org_names(session::Session& session, std::string_view project_root);
  // Loads organisation `org_id` of `project_root`; the error text says why it cannot be used
  // (agent_org::resolve_current_org).
  virtual Result<OrgFacts> load_org(session::Session& session, std::string_view project_root, std::string_view org_id);
  // Appends `action` to the journal of team `team_id` with the source word "slash". Built in:
  // agent_org::team_journal_append.
  virtual Result<void> append_team_journal(session::Session& session, std::string_view project_root,
                                           std::string_view team_id, std::string_view action);

  // The team rooms: the reply to the chat command `line` ("/room status", "/room log 20", "/room
  // roles") of remote chat `source`, none when that chat is bound to no team; and the last `count`
  // events of room `room` of team `org_id` as lines. Built in: not in this build.
  virtual std::optional<std::string> team_room_command(session::Session& session, std::string_view source,
                                                       std::string_view line);
  virtual Result<std::string> room_log_text(session::Session& session, std::string_view project_root,
                                            std::string_view org_id, std::string_view room, std::size_t count);

  // Delegation to sub-agents: records the session's answer with the source label (the reply is
  // the service's confirmation), and recognises a plain reply to a pending authorisation request
  // (its answer, or nothing when the text is no such reply). Built in: the session's delegation
  // consent (delegation/authorization.hpp).
  virtual std::string set_session_delegation(session::Session& session, bool allowed, std::string_view source);
  virtual std::optional<std::string> handle_delegation_auth_reply(session::Session& session, std::string_view text);

  // The MCP pool: the connection state of the configured servers, and their reload for the
  // session's agent (its report, or the error text). Built in: the MCP client pool with the
  // session's MCP settings.
  virtual std::string mcp_pool_status_text(session::Session& session, const std::optional<std::string>& project_root);
  virtual Result<std::string> resolve_agent_mcp_servers(session::Session& session,
                                                        const std::optional<std::string>& project_root);

  // The skill installer: installs the skill of `source` (a local folder, a zip address, a GitHub
  // repository) into the global skills folder after its review, `force` passed to its three
  // switches; the installation's message, or the refusal to reply. Built in:
  // install_skill_from_source with the configuration's fetch allow-list.
  virtual Result<std::string> install_skill(std::string_view source, bool force, bool english);

  // The pairing store: its pending and approved users; approving, rejecting and revoking one user
  // (whether it did); approving every pending user (how many, nothing when none was pending).
  // Built in: an empty store that changes nothing.
  virtual PairingStatus pairing_status() { return {}; }
  virtual bool approve_pairing(std::string_view /*user_id*/) { return false; }
  virtual bool reject_pairing(std::string_view /*user_id*/) { return false; }
  virtual bool revoke_pairing(std::string_view /*user_id*/) { return false; }
  virtual std::optional<std::size_t> approve_all_pairings() { return std::nullopt; }
};

// The services in use: the installed ones, else the built-ins.
SlashServices& slash_services();
void install_slash_services(std::shared_ptr<SlashServices> services);

}  // namespace zelt::slash
