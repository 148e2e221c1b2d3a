#include "ai/chat/chat_message.hpp"

namespace zelt::chat {

ChatMessage text_message(std::string role, std::string text) {
  ChatMessage m;
  m.role = std::move(role);
  m.content = nlohmann::json(std::move(text));
  return m;
}

}  // namespace zelt::chat
