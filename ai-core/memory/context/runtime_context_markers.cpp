#include "memory/context/runtime_context_markers.hpp"

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"

namespace zelt::context {

std::string_view strip_runtime_context(std::string_view text) {
  if (text.size() > kLegacyContextMarker.size() - 1 && text.starts_with(kLegacyContextMarker))
    text.remove_prefix(kLegacyContextMarker.size());
  // The marker starts with a line feed, so the cut never lands inside a character.
  if (const auto at = text.find(kVolatileMarker); at != std::string_view::npos) text = text.substr(0, at);
  return text;
}

namespace {

chat::ChatMessage* choose_target(std::vector<chat::ChatMessage>& messages, std::string_view input,
                                 const MessageReading& reading) {
  if (!messages.empty() && !input.empty()) {
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
      if (it->role == "user" && reading.text_of(*it).find(input) != std::string::npos) return &*it;
    }
  }
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (it->role == "user" && !reading.is_system_note(reading.text_of(*it))) return &*it;
  }
  return nullptr;
}

}  // namespace

void inject_runtime_context(std::vector<chat::ChatMessage>& messages, std::string_view current_input,
                            std::string_view block, std::string_view time_text, const MessageReading& reading) {
  auto* target = choose_target(messages, base::trim_unicode_space(current_input), reading);
  if (!target) return;
  std::string old_text;
  if (target->content) {
    // Structured content travels as its compact JSON text (invalid UTF-8 replaced, never thrown).
    old_text = target->content->is_string() ? target->content->get<std::string>() : target->content->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  std::string text(strip_runtime_context(old_text));
  text += kVolatileMarker;
  text += time_text;
  text += "\n\n";
  text += block;
  target->content = std::move(text);
}

}  // namespace zelt::context
