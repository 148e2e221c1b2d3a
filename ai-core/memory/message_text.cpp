#include "memory/message_text.hpp"

namespace zelt::memory {

std::optional<std::string> latest_user_text(std::span<const chat::ChatMessage> messages) {
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (it->role != "user") continue;
    std::string text = chat::message_plain_text(*it);
    if (!text.empty()) return text;
  }
  return std::nullopt;
}

}  // namespace zelt::memory
