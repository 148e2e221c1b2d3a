// The newest user text of a conversation, as memory's recall and work log read it.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "ai/chat/chat_message.hpp"

namespace zelt::memory {

// The text of the newest "user" message whose text is not empty; none without one.
std::optional<std::string> latest_user_text(std::span<const chat::ChatMessage> messages);

}  // namespace zelt::memory
