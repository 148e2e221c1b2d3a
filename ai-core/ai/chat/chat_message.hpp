// The conversation record passed between the session, the providers, the tools and the stores:
// one `ChatMessage` per message of the history, its tool calls as `ToolCall` with their
// `FunctionCall`. The JSON form is the chat-completions message object; keys that are absent are
// left out when written, and a `content` of null reads as absent.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/record/record.hpp"

namespace zelt::chat {

struct FunctionCall {
  std::string name;
  std::string arguments;  // the arguments as JSON text, never parsed here
  // The provider's signature of the call, kept for replay to the same provider.
  std::optional<std::string> thought_signature;
  bool operator==(const FunctionCall&) const = default;
};

constexpr auto record_fields(record::of<FunctionCall>) {
  return record::describe<FunctionCall>(
      "FunctionCall", record::field("name", &FunctionCall::name),
      record::field("arguments", &FunctionCall::arguments),
      record::field("thought_signature", &FunctionCall::thought_signature, record::skip_if_none,
                    record::default_value));
}
ZELT_RECORD_CODEC_DECLARE(FunctionCall);

struct ToolCall {
  std::string id;
  std::string type = "function";
  FunctionCall function;
  bool operator==(const ToolCall&) const = default;
};

constexpr auto record_fields(record::of<ToolCall>) {
  return record::describe<ToolCall>("ToolCall", record::field("id", &ToolCall::id),
                                    record::field("type", &ToolCall::type),
                                    record::field("function", &ToolCall::function));
}
ZELT_RECORD_CODEC_DECLARE(ToolCall);

struct ChatMessage {
  std::string role;  // "user", "assistant", "tool", "system", stored as given
  std::optional<nlohmann::json> content;  // a text, or a list of content parts
  std::optional<std::vector<ToolCall>> tool_calls;  // an empty list stays present
  std::optional<std::string> tool_call_id;
  std::optional<std::string> name;  // the function name of a tool message
  std::optional<std::string> reasoning_content;
  bool operator==(const ChatMessage&) const = default;

  // Whether the message carries at least one tool call.
  bool has_tool_calls() const { return tool_calls && !tool_calls->empty(); }
  // The content when it is a text.
  const std::string* content_text() const {
    return content && content->is_string() ? content->get_ptr<const std::string*>() : nullptr;
  }
};

constexpr auto record_fields(record::of<ChatMessage>) {
  return record::describe<ChatMessage>(
      "ChatMessage", record::field("role", &ChatMessage::role),
      record::field("content", &ChatMessage::content, record::skip_if_none, record::default_value),
      record::field("tool_calls", &ChatMessage::tool_calls, record::skip_if_none, record::default_value),
      record::field("tool_call_id", &ChatMessage::tool_call_id, record::skip_if_none, record::default_value),
      record::field("name", &ChatMessage::name, record::skip_if_none, record::default_value),
      record::field("reasoning_content", &ChatMessage::reasoning_content, record::skip_if_none, record::default_value));
}
ZELT_RECORD_CODEC_DECLARE(ChatMessage);

// A message of `role` with a text content and nothing else.
ChatMessage text_message(std::string role, std::string text);

// The text of a message's content: a text content as it is, a list of content parts as the texts
// of its "text" parts joined by line feeds; empty without content.
std::string message_plain_text(const ChatMessage& message);

}  // namespace zelt::chat
