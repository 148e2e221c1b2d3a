// The JSON view of a UI message that conversation listings give: nothing for a system message;
// otherwise `role` ("user" or "ai"), `content` and `reasoning` (null when there is none), with
// the keys in sorted order. Pure; any thread.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "ai/chat/ui_message.hpp"

namespace zelt::chat {

std::optional<nlohmann::json> ui_message_view(const UiMessage& message);

}  // namespace zelt::chat
