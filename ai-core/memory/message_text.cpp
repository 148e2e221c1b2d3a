#include "memory/message_text.hpp"

#include <nlohmann/json.hpp>

namespace zelt::memory {

std::string message_text(const chat::ChatMessage& message) {
  if (!message.content) return {};
  if (message.content->is_string()) return message.content->get<std::string>();
  std::string text;
  if (message.content->is_array()) {
    bool first = true;
    for (const nlohmann::json& part : *message.content) {
      if (!part.is_object()) continue;
      const auto it = part.find("text");
      if (it == part.end() || !it->is_string()) continue;
      if (!first) text += '\n';
      text += it->get<std::string>();
      first = false;
    }
  }
  return text;
}

std::optional<std::string> latest_user_text(std::span<const chat::ChatMessage> messages) {
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (it->role != "user") continue;
    std::string text = message_text(*it);
    if (!text.empty()) return text;
  }
  return std::nullopt;
}

}  // namespace zelt::memory
