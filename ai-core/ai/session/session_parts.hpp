// Small records that a session carries and hands on without reading them: what a turn attaches,
// queues for the user interface, shows, waits on and counts. The session keeps them as plain
// values; the subsystems that fill them (tool dispatch, workflow synchronisation, the IDE
// connection) give them their meaning.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "ai/chat/app_action.hpp"
#include "ai/tool_catalog/registry/change_preview.hpp"
#include "ai/tool_catalog/registry/tool_def.hpp"

namespace zelt::chat {
struct AppStateSnapshot;
}  // namespace zelt::chat

namespace zelt::session {

// A file or image sent along with a user message, as the chat connection delivers it: `type`
// ("image", "document" or anything else), its MIME type, and its bytes in standard base64.
struct ChatAttachment {
  std::string type;
  std::string mime;
  std::string data_base64;
  bool operator==(const ChatAttachment&) const = default;
};

// One user-interface action the session has for its front end (appended by tool dispatch).
using AppAction = chat::AppAction;

// A tool call of the last reply that waits for the user's answer.
struct PendingToolCall {
  PendingToolCall() = default;
  PendingToolCall(std::string id, std::string tool, std::string text, nlohmann::json args = nullptr,
                  tools::ToolRisk level = tools::ToolRisk::Medium, std::optional<std::string> from = std::nullopt)
      : call_id(std::move(id)), tool_name(std::move(tool)), summary(std::move(text)), arguments(std::move(args)),
        risk(level), origin(std::move(from)) {}
  std::string call_id;
  std::string tool_name;
  std::string summary;
  // The call's arguments (an object; null when the parker did not keep them), its risk and, for
  // a call a sub-agent made, "<agent>[:<more>]". The confirmation prompt shows them.
  nlohmann::json arguments;
  tools::ToolRisk risk = tools::ToolRisk::Medium;
  std::optional<std::string> origin;
  // The preview of an edit call, prepared before the call waits (absent for other calls).
  std::optional<tools::PendingChangePreview> precheck;
  // The delegation whose sub-agent made the call; none for the session's own calls.
  std::optional<std::string> delegation_id;
  // The level that came with the summary; 2 asks for an approval ticket.
  std::uint8_t summary_level = 0;
  bool operator==(const PendingToolCall&) const = default;
};

// The live state's entry for one pending tool call.
struct PendingToolEntry {
  std::string call_id;
  std::string tool;
  std::string summary;
  bool operator==(const PendingToolEntry&) const = default;
};

// The tool call running now, as the live state shows it.
struct ActiveTool {
  std::string label;
  std::uint64_t id = 0;
  nlohmann::json details;
  bool operator==(const ActiveTool&) const = default;
};

// A turn's token usage and estimated cost, as TurnDone carries them.
struct TurnUsage {
  std::uint32_t prompt_tokens = 0;
  std::uint32_t completion_tokens = 0;
  double estimated_cost_usd = 0.0;
  std::uint32_t calls = 0;
  bool operator==(const TurnUsage&) const = default;
};

// What the IDE sent with the running turn, for the tool calls of its rounds (the tool context's
// application state and editor buffer): each turn replaces it, so a turn from elsewhere has none.
struct IdeTurnInputs {
  std::shared_ptr<const chat::AppStateSnapshot> app_state;
  std::optional<std::string> document_text;
  std::optional<std::string> document_path;
};

// One control action on delegated sub-agents, queued for the delegation code.
struct DelegationControlEntry {
  std::string action;
  std::string target;
  std::string argument;
  bool operator==(const DelegationControlEntry&) const = default;
};

}  // namespace zelt::session
