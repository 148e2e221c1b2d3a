// Declined permission requests and the answers the session gives to tool calls itself. When the
// user declines a `request_directory_access` or `request_security_permission` call, the same
// permission is not asked for again during the next 3 user messages: the session answers such a
// request from its cooldown instead. Answers given without running a call wait in the deferred
// list until the batch closes and then join the conversation in call order. Driver thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/chat/chat_message.hpp"

namespace zelt::session {

struct Session;

// User messages a declined permission stays quiet for.
inline constexpr std::uint32_t kAccessCooldownMessages = 3;

// An answer given to a call without running it.
struct DeferredAnswer {
  std::string call_id;
  std::string tool_name;
  std::string text;
  bool operator==(const DeferredAnswer&) const = default;
};

// What the session keeps of declined requests during a user message.
struct AccessDeclineState {
  // Access key to the user messages still to pass before it may be asked for again.
  std::map<std::string, std::uint32_t, std::less<>> cooldowns;
  bool declined = false;
  std::optional<std::string> notice;
  // The same for another decline of the turn (set by its owner).
  bool other_declined = false;
  std::optional<std::string> other_notice;
  std::vector<DeferredAnswer> deferred;
};

// The access key of a call: "dir:" + the trimmed `path` of `request_directory_access` (none when
// blank), the `policy` of `request_security_permission` (its category name when it names one);
// none for any other tool.
std::optional<std::string> access_key(std::string_view tool, const nlohmann::json& args);
// The category's label for a category key, else the key without "dir:".
std::string access_key_label(std::string_view key);

// The tool result of a declined request ("用户拒绝" without a key).
std::string access_denial_result(std::string_view tool, const nlohmann::json& args);
// Starts the key's cooldown (3, replacing an older value), sets the declined flag and keeps the
// decline notice. Nothing for a call without a key.
void record_access_denial(AccessDeclineState& state, std::string_view tool, const nlohmann::json& args);
// The answer for a request whose permission still cools down; none otherwise.
std::optional<std::string> access_cooldown_answer(const AccessDeclineState& state, std::string_view tool,
                                                  const nlohmann::json& args);
// A new user message: every cooldown one less (entries at 0 removed), both flags and notices
// cleared.
void tick_access_cooldowns(AccessDeclineState& state);

// The notice a rejecting answer shows after a decline in this message, if any.
std::optional<std::string> declined_access_result(const AccessDeclineState& state);
// Clears both flags and notices (the cooldowns stay).
void clear_decline_state(AccessDeclineState& state);
// The same as record_access_denial; the name the remote channels use.
inline void record_declined_access_request(AccessDeclineState& state, std::string_view tool,
                                           const nlohmann::json& args) {
  record_access_denial(state, tool, args);
}

// Takes the deferred answers and appends, for each of `calls` in order, the answer with its id
// as a tool message to `history`; answers for other ids are dropped.
void deliver_deferred_answers(AccessDeclineState& state, std::span<const chat::ToolCall> calls,
                              std::vector<chat::ChatMessage>& history);

}  // namespace zelt::session
