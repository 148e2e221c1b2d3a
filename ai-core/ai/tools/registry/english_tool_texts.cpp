#include "ai/tools/registry/english_tool_texts.hpp"

#include <cstdint>
#include <string>

namespace zelt::tools {
namespace {

// Whether the UTF-8 text holds a character of the Chinese ranges. Invalid sequences are skipped.
bool holds_chinese(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if ((lead & 0xF0) == 0xE0 && i + 2 < text.size()) {
      const std::uint32_t cp = ((lead & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                               (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
      if ((cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3000 && cp <= 0x303F) || (cp >= 0xFF00 && cp <= 0xFFEF))
        return true;
      i += 3;
      continue;
    }
    ++i;
  }
  return false;
}

void translate_descriptions(nlohmann::json& value) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it.key() == "description" && it->is_string()) {
        const auto& text = it->get_ref<const std::string&>();
        if (holds_chinese(text)) *it = std::string(english_tool_description(text));
      } else {
        translate_descriptions(*it);
      }
    }
  } else if (value.is_array()) {
    for (auto& element : value) translate_descriptions(element);
  }
}

}  // namespace

// No English texts are part of this build yet: every text is its own English form.
std::string_view english_tool_description(std::string_view description) { return description; }

nlohmann::json english_tool_parameters(const nlohmann::json& parameters, bool english) {
  nlohmann::json copy = parameters;
  if (english) translate_descriptions(copy);
  return copy;
}

}  // namespace zelt::tools
