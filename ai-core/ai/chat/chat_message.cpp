#include "ai/chat/chat_message.hpp"

#include <nlohmann/json.hpp>

namespace zelt::chat {

ChatMessage text_message(std::string role, std::string text) {
  ChatMessage m;
  m.role = std::move(role);
  m.content = nlohmann::json(std::move(text));
  return m;
}

std::string message_plain_text(const ChatMessage& message) {
  if (!message.content) return {};
  const auto& content = *message.content;
  if (content.is_string()) return content.get<std::string>();
  std::string text;
  if (!content.is_array()) return text;
  for (const auto& part : content) {
    if (!part.is_object() || part.value("type", "") != "text") continue;
    const auto it = part.find("text");
    if (it == part.end() || !it->is_string()) continue;
    if (!text.empty()) text += '\n';
    text += it->get<std::string>();
  }
  return text;
}

ZELT_RECORD_CODEC_DEFINE(FunctionCall)
ZELT_RECORD_CODEC_DEFINE(ToolCall)
ZELT_RECORD_CODEC_DEFINE(ChatMessage)

}  // namespace zelt::chat
