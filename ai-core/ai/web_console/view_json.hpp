// Small JSON pieces that several console views write and read the same way.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/remote/web_chat_message.hpp"
#include "ai/session/remote_runtime.hpp"

namespace zelt::web_console {

// A text, or null when unset.
inline nlohmann::json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// The member `key` of a request body, or null when the body is no object or lacks it.
inline const nlohmann::json* member_of(const nlohmann::json& body, std::string_view key) {
  if (!body.is_object()) return nullptr;
  const auto it = body.find(key);
  return it == body.end() ? nullptr : &*it;
}

// A body's text member; none when absent or of another type.
inline std::optional<std::string> member_text(const nlohmann::json& body, std::string_view key) {
  return remote::json_string_member(body, key);
}

// A body's boolean member; `absent` when absent or of another type.
inline bool member_flag(const nlohmann::json& body, std::string_view key, bool absent) {
  const nlohmann::json* value = member_of(body, key);
  return value && value->is_boolean() ? value->get<bool>() : absent;
}

// An agent's active conversation as {"agent_id", "conversation_id"}, or null.
inline nlohmann::json pair_json(const std::optional<session::ConversationPair>& pair) {
  if (!pair) return nullptr;
  return {{"agent_id", pair->agent_id}, {"conversation_id", pair->conversation_id}};
}

}  // namespace zelt::web_console
