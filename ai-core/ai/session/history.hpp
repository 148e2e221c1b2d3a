// The two message lists of a session's topic: what the model is sent and what the front ends
// show. A header of their own, so code that only passes a history around need not include the
// conversation record and the session.
#pragma once

#include <vector>

#include "ai/chat/chat_message.hpp"
#include "ai/chat/ui_message.hpp"

namespace zelt::session {

using History = std::vector<chat::ChatMessage>;
using UiHistory = std::vector<chat::UiMessage>;

}  // namespace zelt::session
