#include "memory/context/message_turns.hpp"

#include "ai/provider/token_estimate.hpp"
#include "base/utf8.hpp"

namespace zelt::context {

std::uint64_t estimate_tokens(std::span<const chat::ChatMessage> messages) {
  std::uint64_t total = 0;
  for (const auto& message : messages) {
    total += 4;
    total += provider::estimate_text_tokens(chat::message_plain_text(message));
    if (message.reasoning_content) total += provider::estimate_text_tokens(*message.reasoning_content);
    if (message.tool_calls) {
      for (const auto& call : *message.tool_calls) {
        total += provider::estimate_text_tokens(call.function.name);
        total += provider::estimate_text_tokens(call.function.arguments);
      }
    }
  }
  return total;
}

bool is_real_user_message(const chat::ChatMessage& message, const IsSystemInjected& is_system_injected) {
  if (message.role != "user") return false;
  const std::string* text = message.content_text();
  return !text || !is_system_injected || !is_system_injected(*text);
}

bool is_plain_assistant_reply(const chat::ChatMessage& message) {
  if (message.role != "assistant" || message.has_tool_calls()) return false;
  const std::string* text = message.content_text();
  return text && !base::trim_unicode_space(*text).empty();
}

std::size_t nth_real_user_from_end(std::span<const chat::ChatMessage> messages, std::size_t k,
                                   const IsSystemInjected& is_system_injected) {
  if (k == 0) return 0;
  std::size_t seen = 0;
  for (std::size_t i = messages.size(); i-- > 0;)
    if (is_real_user_message(messages[i], is_system_injected) && ++seen == k) return i;
  return 0;
}

}  // namespace zelt::context
