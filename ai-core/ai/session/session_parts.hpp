// Small records that a session carries and hands on without reading them: what a turn attaches,
// queues for the user interface, shows, waits on and counts. The session keeps them as plain
// values; the subsystems that fill them (tool dispatch, workflow synchronisation, the IDE
// connection) give them their meaning.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/chat/ide_action.hpp"

namespace zelt::session {

// A file or image sent along with a user message.
struct ChatAttachment {
  std::string name;
  std::string mime_type;
  // The content as the front end sent it (base64 for binary data).
  std::string data;
  bool operator==(const ChatAttachment&) const = default;
};

// One user-interface action the session has for its front end (appended by tool dispatch).
using AppAction = chat::IdeAction;

// A tool call of the last reply that waits for the user's answer.
struct PendingToolCall {
  std::string call_id;
  std::string tool_name;
  std::string summary;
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

// One control action on delegated sub-agents, queued for the delegation code.
struct DelegationControlEntry {
  std::string action;
  std::string target;
  std::string argument;
  bool operator==(const DelegationControlEntry&) const = default;
};

}  // namespace zelt::session
