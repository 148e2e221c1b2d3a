// Reading a tool call's arguments by key, the way the summaries and descriptions read them: a text
// argument is a JSON string; a missing key or any other type counts as missing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zelt::verify::detail {

inline const nlohmann::json* argument(const nlohmann::json& arguments, std::string_view key) {
  if (!arguments.is_object()) return nullptr;
  const auto it = arguments.find(key);
  return it == arguments.end() ? nullptr : &*it;
}

inline std::optional<std::string_view> text_argument(const nlohmann::json& arguments, std::string_view key) {
  const auto* value = argument(arguments, key);
  if (!value || !value->is_string()) return std::nullopt;
  return std::string_view(value->get_ref<const std::string&>());
}

inline std::string text_or(const nlohmann::json& arguments, std::string_view key, std::string_view fallback) {
  return std::string(text_argument(arguments, key).value_or(fallback));
}

inline std::optional<std::string_view> non_empty_text(const nlohmann::json& arguments, std::string_view key) {
  auto text = text_argument(arguments, key);
  if (text && text->empty()) return std::nullopt;
  return text;
}

inline bool is_json_false(const nlohmann::json& arguments, std::string_view key) {
  const auto* value = argument(arguments, key);
  return value && value->is_boolean() && !value->get<bool>();
}

inline bool is_json_true(const nlohmann::json& arguments, std::string_view key) {
  const auto* value = argument(arguments, key);
  return value && value->is_boolean() && value->get<bool>();
}

// A non-negative integer `number` as "#n"; none otherwise.
inline std::optional<std::string> number_reference(const nlohmann::json& arguments) {
  const auto* value = argument(arguments, "number");
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) return "#" + std::to_string(value->get<std::uint64_t>());
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
    return "#" + std::to_string(value->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace zelt::verify::detail
