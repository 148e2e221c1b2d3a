// The conversation records as the provider clients name them; the records themselves live with
// the other conversation types in ai/chat, below every library that passes messages around.
#pragma once

#include "ai/chat/chat_message.hpp"

namespace zelt::provider {

using chat::ChatMessage;
using chat::FunctionCall;
using chat::text_message;
using chat::ToolCall;

}  // namespace zelt::provider
