#include "ai/chat/message_excerpt.hpp"

#include "base/utf8.hpp"

namespace zelt::chat {

std::optional<MessageExcerpt> chat_message_excerpt(const ChatMessage& message) {
  const std::string* content = message.content_text();
  MessageExcerpt excerpt{message.role, content ? *content : std::string(), std::nullopt};
  if (message.reasoning_content && !base::trim_unicode_space(*message.reasoning_content).empty()) {
    excerpt.reasoning = message.reasoning_content;
    return excerpt;
  }
  if (!base::trim_unicode_space(excerpt.text).empty()) return excerpt;
  return std::nullopt;
}

}  // namespace zelt::chat
