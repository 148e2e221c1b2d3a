#include "ai/chat/ui_message.hpp"

#include <nlohmann/json.hpp>

#include "base/uuid.hpp"

namespace zelt::chat {

std::string new_message_id() { return base::uuid_v7(); }

Result<UiMessage> ui_message_from_json(std::string_view text) { return record::from_text<UiMessage>(text); }

UiMessage ui_text_message(UiRole role, std::string text) {
  UiMessage m;
  m.role = role;
  m.text = std::move(text);
  return m;
}

ZELT_RECORD_CODEC_DEFINE(UiMessage)

}  // namespace zelt::chat
