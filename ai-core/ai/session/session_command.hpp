// What every owner of a session sends it: the 22 commands of the session actor, in their fixed
// order, and the name table the actor writes into its log. Commands travel in memory only, are
// move-only where they own a configuration, and are never serialised.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/attachments/attachments.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/session/session_parts.hpp"

namespace zelt::session {

// A user message that starts a turn.
struct StartTurn {
  // How long the turn waits for confirmation answers; absent: the configured time-out.
  std::optional<std::uint64_t> confirm_timeout_secs;
  std::string text;
  // The message's files, already stored (the front end decoded what it received).
  std::vector<attachments::MessageAttachment> attachments;
  // Handed unchanged to every turn-loop call and tool execution context of the turn.
  std::optional<std::string> pass_through_first;
  std::optional<std::string> pass_through_second;
  // The remote chat the message came from ("telegram:…"), when there is one.
  std::optional<std::string> remote_source;
  // Replaces the session's agent for this and later turns when present and not empty.
  std::optional<std::string> agent_id;
  // Cloned into every turn-loop call; the turn loop defines its fields.
  std::optional<nlohmann::json> task_context;
  // Called once when the actor accepts the turn / once when the turn has ended.
  std::shared_ptr<std::function<void()>> on_turn_started;
  std::shared_ptr<std::function<void()>> on_turn_finished;
  // True: skip the inbound message pipeline and apply only the narrow steps.
  bool skip_pipeline = false;
};

struct Cancel {};
struct Interrupt { std::string text; };
struct RepairInterrupted { std::string reason; };
struct ToolConfirm {
  std::string call_id;
  std::uint32_t trust_uses = 0;
  bool approved = false;
};
struct WatchdogChoice {
  std::uint64_t request_id = 0;
  std::uint8_t decision = 0;
};
struct TrustTool { std::string tool; };
struct ClearToolTrust {};
struct ToolGrantChoice {
  std::string tool;
  std::string scope;
  bool accept = false;
};
struct GrantTool {
  std::optional<std::int64_t> expires_at;
  std::string tool;
  bool skip_confirm = false;
};
struct RevokeToolGrant { std::string tool; };
struct ReviewToolGrant { std::string tool; };
struct SetToolGrantExpiry {
  std::optional<std::int64_t> expires_at;
  std::string tool;
};
struct PushSteering { std::string text; };
struct RemoteConfirm { std::string text; };
struct PendingUserInput { std::string text; };
struct PlanAction { bool approve = false; };
struct DelegationControl {
  std::string action;
  std::string target;
  std::string argument;
};
struct SwitchConversation {
  std::string conversation_id;
  // The user message that will follow; a conversation that has to be created is made from it.
  std::optional<std::string> first_message;
};
struct ReloadConfig {};
struct SyncIdeState {
  std::vector<std::string> authorized_roots;
  std::optional<std::string> project_root;
  std::optional<std::string> default_workspace;
  // Replaces the session's configuration when present.
  std::unique_ptr<config::AiConfig> config;
};
struct Shutdown {};

using SessionCommand =
    std::variant<StartTurn, Cancel, Interrupt, RepairInterrupted, ToolConfirm, WatchdogChoice, TrustTool,
                 ClearToolTrust, ToolGrantChoice, GrantTool, RevokeToolGrant, ReviewToolGrant,
                 SetToolGrantExpiry, PushSteering, RemoteConfirm, PendingUserInput, PlanAction,
                 DelegationControl, SwitchConversation, ReloadConfig, SyncIdeState, Shutdown>;

// The variant's name as the log writes it ("StartTurn", …, "Shutdown").
std::string_view session_command_name(const SessionCommand& command);

}  // namespace zelt::session
