// What a session sends back to its owner: the six events of the session actor, in their fixed
// order. Text and reasoning that a running turn streams reach owners through the live state,
// not as events. Events travel in memory only.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/chat/chat_message.hpp"
#include "ai/chat/ui_message.hpp"
#include "ai/session/session_parts.hpp"

namespace zelt::session {

// A status line or short notice for the user.
struct Status { std::string text; };

// A tool call of the turn needs the user's answer; sent once per call.
struct ConfirmRequest {
  std::string call_id;
  std::string tool;
  std::string arguments;
  nlohmann::json detail;
  // The uses an answer of 5 (trust this tool) would grant; never above kMaxTrustUses.
  std::uint32_t trust_uses = 0;
};

inline constexpr std::uint32_t kMaxTrustUses = 20;

// The trust uses a confirmation request offers for a configured count.
constexpr std::uint32_t offered_trust_uses(std::uint64_t configured) {
  return configured < kMaxTrustUses ? static_cast<std::uint32_t>(configured) : kMaxTrustUses;
}

// A turn has ended, whichever way.
struct TurnDone {
  std::string conversation_id;
  // The whole displayed list and history; filled only for drivers started with
  // include_turn_messages.
  std::vector<chat::UiMessage> ui_messages;
  std::vector<chat::ChatMessage> api_messages;
  // The actions that were still queued in the session; the queue is emptied.
  std::vector<AppAction> app_actions;
  std::optional<std::string> tool_result_marker;
  std::uint64_t pending_tool_calls = 0;
  std::uint64_t session_counter = 0;
  TurnUsage usage;
};

// The answer to a RemoteConfirm, PendingUserInput or PlanAction, for the chat that sent it.
struct Reply { std::string text; };

struct AppActions { std::vector<AppAction> actions; };

// A turn failed or was stopped; `code` is one of the kError… codes.
struct ErrorEvent {
  std::string code;
  std::string message;
};

inline constexpr std::string_view kErrorTurn = "turn";
inline constexpr std::string_view kErrorAgent = "agent";
inline constexpr std::string_view kErrorApproveFailed = "approve_failed";
inline constexpr std::string_view kErrorConfirmTimeout = "confirm_timeout";

using SessionEvent = std::variant<Status, ConfirmRequest, TurnDone, Reply, AppActions, ErrorEvent>;

}  // namespace zelt::session
