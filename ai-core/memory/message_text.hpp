// The text of a chat message as memory reads it: a text content as it is, or the "text" strings
// of a list of content parts joined by line feeds; "" otherwise.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "ai/chat/chat_message.hpp"

namespace zelt::memory {

std::string message_text(const chat::ChatMessage& message);

// The text of the newest "user" message whose text is not empty; none without one.
std::optional<std::string> latest_user_text(std::span<const chat::ChatMessage> messages);

}  // namespace zelt::memory
