#include "ai/tool_catalog/registry/english_tool_texts.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "ai/tool_catalog/registry/english_tool_tables.hpp"

namespace zelt::tools {
namespace {

using json = nlohmann::json;

// Length first, then bytes: the order in which the tables are sorted.
bool key_before(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

std::string_view look_up(std::span<const TextRow> rows, std::string_view text) {
  const auto it = std::lower_bound(rows.begin(), rows.end(), text, [](const TextRow& row, std::string_view key) {
    return key_before(row.chinese, key);
  });
  if (it != rows.end() && it->chinese == text) return it->english;
  return text;
}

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

}  // namespace

std::string_view translate_tool_description(std::string_view text) { return look_up(tool_description_rows(), text); }

std::string_view translate_param_description(std::string_view text) {
  return look_up(parameter_description_rows(), text);
}

json translate_schema_descriptions(const json& value) {
  if (value.is_array()) {
    json out = json::array();
    for (const auto& element : value) out.push_back(translate_schema_descriptions(element));
    return out;
  }
  if (!value.is_object()) return value;
  json out = json::object();
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.key() == "description" && it->is_string()) {
      const auto& text = it->get_ref<const std::string&>();
      out[it.key()] = holds_chinese(text) ? json(translate_param_description(text)) : *it;
    } else {
      out[it.key()] = translate_schema_descriptions(*it);
    }
  }
  return out;
}

json localize_tool_schema(const json& schema, bool english) {
  return english ? translate_schema_descriptions(schema) : schema;
}

}  // namespace zelt::tools
