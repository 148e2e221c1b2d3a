#include "memory/context/runtime_context_markers.hpp"

#include <algorithm>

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
  std::string context(kVolatileMarker);
  context += time_text;
  context += "\n\n";
  context += block;
  // A message of content parts (text and images of its attachments) keeps its parts, so the
  // images still reach the model as images: the context is its last text part, and a context
  // part of an earlier injection goes first.
  if (target->content && target->content->is_array()) {
    nlohmann::json& parts = *target->content;
    const auto earlier = std::remove_if(parts.begin(), parts.end(), [](const nlohmann::json& part) {
      return part.is_object() && part.value("type", "") == "text" && part.contains("text") && part["text"].is_string() &&
             part["text"].get_ref<const std::string&>().starts_with(kVolatileMarker);
    });
    parts.erase(earlier, parts.end());
    parts.push_back({{"type", "text"}, {"text", std::move(context)}});
    return;
  }
  std::string old_text;
  if (target->content) {
    // Other structured content travels as its compact JSON text (invalid UTF-8 replaced, never thrown).
    old_text = target->content->is_string() ? target->content->get<std::string>() : target->content->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  std::string text(strip_runtime_context(old_text));
  text += context;
  target->content = std::move(text);
}

}  // namespace zelt::context
