// What a front end shows on the card of one running delegation: the sub-agent's recent messages
// with their thinking, its last reply, its model and its last tool calls with their outcome, read
// from the sub-agent's own messages (SessionServices::load_delegation_view). Plain records; the
// view is built on the session's thread and may then travel to any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::session {
struct Session;
}

namespace zelt::delegation {

// One of the sub-agent's recent messages that says something: its role, its text (empty when it
// only thought) and its thinking when that is not blank.
struct DelegationRecentItem {
  std::string role;
  std::string text;
  std::optional<std::string> reasoning;
  bool operator==(const DelegationRecentItem&) const = default;
};

// The outcome of a tool call as a card shows it.
enum class ToolCallStatus : std::uint8_t {
  Open = 0,                  // no result yet
  AwaitingConfirmation = 1,  // set by the card's reader for a call waiting for the user
  Succeeded = 2,             // a result without failure signs
  Failed = 3,                // a result with failure signs
};

// One tool call of the sub-agent: its id, the function's name and a one-line summary (the
// arguments while it runs, the first line of its result once there is one; at most 120
// characters and "…").
struct ToolCallView {
  std::string call_id;
  std::string name;
  std::string summary;
  ToolCallStatus status = ToolCallStatus::Open;
  bool operator==(const ToolCallView&) const = default;
};

struct DelegationView {
  std::string key;
  std::vector<DelegationRecentItem> recent;  // of the last 40 messages, in message order
  std::vector<ToolCallView> tool_calls;      // of the last 48 messages, the last 8, oldest first
  std::optional<std::string> model;
  std::optional<std::string> last_reply;     // the last assistant text of the last 40 messages
  bool operator==(const DelegationView&) const = default;
};

// The view of the running delegation `key`; none when no delegation of the session runs under
// that key. Characters are counted as Unicode scalar values. Session thread.
std::optional<DelegationView> build_delegation_view(const session::Session& session, std::string_view key);

}  // namespace zelt::delegation
