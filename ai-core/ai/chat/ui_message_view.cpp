#include "ai/chat/ui_message_view.hpp"

namespace zelt::chat {

std::optional<nlohmann::json> ui_message_view(const UiMessage& message) {
  if (message.role == UiRole::System) return std::nullopt;
  nlohmann::json view = nlohmann::json::object();
  view["role"] = message.role == UiRole::User ? "user" : "ai";
  view["content"] = message.text;
  view["reasoning"] = message.reasoning ? nlohmann::json(*message.reasoning) : nlohmann::json(nullptr);
  return view;
}

}  // namespace zelt::chat
