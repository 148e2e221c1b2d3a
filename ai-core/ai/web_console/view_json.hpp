// Small JSON pieces that several console views write the same way.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/session/remote_runtime.hpp"

namespace zelt::web_console {

// A text, or null when unset.
inline nlohmann::json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// An agent's active conversation as {"agent_id", "conversation_id"}, or null.
inline nlohmann::json pair_json(const std::optional<session::ConversationPair>& pair) {
  if (!pair) return nullptr;
  return {{"agent_id", pair->agent_id}, {"conversation_id", pair->conversation_id}};
}

}  // namespace zelt::web_console
