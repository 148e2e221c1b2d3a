// The short form of a stored model-side message that the delegation view lists: its role, its
// text and its reasoning, or nothing when neither would show. Pure; any thread.
#pragma once

#include <optional>
#include <string>

#include "ai/chat/chat_message.hpp"

namespace zelt::chat {

struct MessageExcerpt {
  std::string role;
  std::string text;  // the content when it is a text, else empty
  std::optional<std::string> reasoning;
  bool operator==(const MessageExcerpt&) const = default;
};

// The excerpt of `message`: with its reasoning when that is not blank (the text kept even when
// blank), else with its text alone when that is not blank, else nothing. Blankness is judged on
// the Unicode-trimmed texts; the excerpt keeps them untrimmed.
std::optional<MessageExcerpt> chat_message_excerpt(const ChatMessage& message);

}  // namespace zelt::chat
