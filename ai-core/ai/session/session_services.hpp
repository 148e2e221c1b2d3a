// What the session actor reaches of the rest of the system: the turn itself, the conversation
// store, grants and trust, steering, plans, delegation, configuration reload and save, and the
// builders of the live state's lists. One interface, so that the subsystems that own these
// operations plug them in; the built-in bodies here keep a session usable without them and never
// pretend that work was done which this build cannot do (a turn ends with an error).
//
// Every member is called on the driver thread with the session it owns.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_command.hpp"
#include "ai/session/turn_commands.hpp"
#include "ai/tasks/execution_plan.hpp"
#include "base/error.hpp"

namespace zelt::session {

// How many skills the catalogue of a project root holds, by origin.
struct SkillCounts {
  std::size_t built_in = 0;
  std::size_t custom = 0;
  std::size_t file_system = 0;
};

class SessionServices {
 public:
  virtual ~SessionServices() = default;

  // Runs the turn of `turn` (its rounds and confirmation waits) and gives the final reply, or the
  // error that ended it. Built in: the inbound pipeline and one model step (model_step.hpp).
  virtual Result<std::string> run_turn(Session& session, StartTurn& turn, TurnHandles& handles);

  // The monotonic clock of upkeep and publication throttles.
  virtual std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }

  // Conversation store.
  virtual void persist_conversation(Session&) {}
  virtual void write_turn_tail(Session&) {}
  virtual void clear_open_step(Session& session) { session.open_step.reset(); }
  // Makes the stored conversation `id` current; on failure the session stays where it was.
  // `id` has passed checked_path_component.
  virtual Result<void> switch_conversation(Session& session, std::string_view id);
  // Creates a conversation under `id` (checked as above) and makes it current.
  virtual Result<void> start_conversation_with_id(Session& session, std::string_view id,
                                                  const std::optional<std::string>& first_message);
  // Creates a conversation under a new random id and makes it current.
  virtual void start_new_conversation(Session& session, const std::optional<std::string>& first_message);
  // A new random conversation id.
  virtual std::string new_conversation_id();

  // Steering: moves messages that waited longer than `minutes` to the next turn; gives how many.
  virtual std::size_t expire_waiting_steering(Session&, std::uint64_t /*minutes*/) { return 0; }
  virtual void enqueue_steering(Session& session, std::string text) { session.steering.push_back(std::move(text)); }

  // Tool batch, trust and grants.
  virtual void repair_tool_batch(Session&, std::string_view /*reason*/) {}
  virtual void trust_tool_in_session(Session& session, std::string_view tool);
  virtual void clear_session_trust(Session& session) { session.trusted_tools.clear(); }
  virtual Result<void> grant_tool_from_settings(Session& session, std::string_view tool, bool skip_confirm,
                                                std::optional<std::int64_t> expires_at);
  // Whether a grant existed and was revoked.
  virtual Result<bool> revoke_tool_grant(Session& session, std::string_view tool);
  // The review's result text.
  virtual Result<std::string> review_tool_grant(Session& session, std::string_view tool);
  // The expiry now set; absent means permanent.
  virtual Result<std::optional<std::int64_t>> set_tool_grant_expiry(Session& session, std::string_view tool,
                                                                    std::optional<std::int64_t> expires_at);

  // Answers to the user.
  virtual std::string resolve_confirm_reply(Session& session, std::string_view text);
  virtual std::string handle_delegation_control(Session& session, std::string_view action, std::string_view target,
                                                std::string_view argument);
  virtual std::string approve_plan_execution(Session& session);
  virtual std::string reject_plan_execution(Session& session);

  // Configuration.
  // Loads the configuration: through the process-wide provider when one is installed, else from
  // config.json (missing or unreadable: the defaults).
  virtual config::AiConfig load_config();
  // Appends `path` to the authorised roots; false when it is no folder or is listed already.
  virtual bool add_authorized_root(config::AiConfig& config, const std::filesystem::path& path);
  // The text by which two configurations are told apart for saving.
  virtual std::string config_view_text(const config::AiConfig& config);
  // Saves through the process-wide configuration saver: the installed hook, else config.json.
  virtual Result<void> save_config(const config::AiConfig& config);

  // Rescans after a configuration reload, for the project root given. Built in: tool plugins and
  // MCP servers are not available in this build (an error saying so); no skills.
  virtual Result<std::string> rescan_tool_plugins(const std::optional<std::string>& project_root);
  virtual SkillCounts count_skills(const std::optional<std::string>&) { return {}; }
  virtual Result<std::string> reconnect_mcp_servers(const std::optional<std::string>& project_root);

  // Delegation.
  // Delivers the session's pending delegation deliveries into the conversation. Built in: nothing
  // (they stay pending; this build runs no sub-agents).
  virtual void inject_delegation_results(Session&) {}
  // The session's active, then its paused delegations, each with the work item it is bound to
  // (untrimmed, maybe empty). Built in: none.
  virtual std::vector<tasks::BoundDelegation> background_delegations(const Session&) { return {}; }

  // Records a reply's total tokens and estimated cost in the usage of the session's
  // organisation (the current one, else the one of `org_id`, else the first in which the agent
  // holds a role). Built in: nothing (this build keeps no organisation usage).
  virtual void record_org_usage(Session&, std::uint32_t /*total_tokens*/, double /*cost_usd*/) {}

  // Durable inbox: whether the process has one installed. Built in: false (none in this build).
  virtual bool durable_inbox_installed() { return false; }

  // Live state builders.
  virtual nlohmann::json build_activity_list(const Session&) { return nlohmann::json::array(); }
  virtual nlohmann::json build_tool_batch_summary(const Session&) { return nlohmann::json::object(); }
  // Conversation topics.
  // Stops the session's running delegations with `reason`. Built in: nothing (this build runs no
  // sub-agents).
  virtual void interrupt_delegation(Session&, std::string_view /*reason*/) {}
  // Removes the turn-tail file of a conversation. Built in: nothing (this build keeps no tail).
  virtual void remove_turn_tail_file(std::string_view /*conversation_id*/) {}
  // Closes the tool batch set aside, putting its assistant message back into the history. Built
  // in: tool_batch_close.hpp's.
  virtual void finish_tool_batch(Session& session);
};

// The services of a session: its own, else the built-in ones.
SessionServices& services_of(const Session& session);

}  // namespace zelt::session
