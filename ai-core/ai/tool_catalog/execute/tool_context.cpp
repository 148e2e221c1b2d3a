#include "ai/tool_catalog/execute/tool_context.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "ai/tool_catalog/tool_path.hpp"
#include "base/utf8.hpp"

namespace zelt::tools {

const config::AiConfig& context_config(const ToolContext& context) {
  // Never destroyed: a tool thread abandoned by its batch may still read it while the process exits.
  static const auto* kDefault = new config::AiConfig();
  return context.config ? *context.config : *kDefault;
}

std::optional<std::filesystem::path> active_document(const ToolContext& context) {
  if (!context.editor_buffer_path) return std::nullopt;
  return std::filesystem::path(*context.editor_buffer_path);
}

std::expected<std::filesystem::path, std::string> admit_tool_path(std::string_view raw, const ToolContext& context) {
  auto admitted = resolve_tool_path(raw, context_config(context), active_document(context));
  if (!admitted) return std::unexpected(std::move(admitted).error().message);
  return *std::move(admitted);
}

std::string effective_agent_id(const ToolContext& context) {
  if (context.agent_id && !context.agent_id->empty()) return *context.agent_id;
  return "assistant";
}

bool replies_in_english(const config::AiConfig& config) { return config.prompt_language == config::PromptLanguage::En; }

std::expected<std::string, std::string> required_str_arg(const nlohmann::json& arguments, std::string_view key) {
  if (arguments.is_object()) {
    auto it = arguments.find(key);
    if (it != arguments.end() && it->is_string()) return it->get<std::string>();
  }
  return std::unexpected(fmt::format("缺少 `{}`", key));
}

namespace {

// An optional sign and one or more decimal digits within the signed 64-bit range.
std::optional<std::int64_t> signed_decimal(std::string_view text) {
  const bool negative = text.starts_with('-');
  const std::string_view digits = negative || text.starts_with('+') ? text.substr(1) : text;
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // Read as a negative number, whose range reaches one further than the positive one.
  std::int64_t value = 0;
  for (char c : digits) {
    const int d = c - '0';
    if (value < (std::numeric_limits<std::int64_t>::min() + d) / 10) return std::nullopt;
    value = value * 10 - d;
  }
  if (negative) return value;
  if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  return -value;
}

}  // namespace

std::expected<std::int64_t, std::string> required_int_arg(const nlohmann::json& arguments, std::string_view key) {
  if (arguments.is_object()) {
    if (auto it = arguments.find(key); it != arguments.end()) {
      if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          return static_cast<std::int64_t>(value);
      } else if (it->is_number_integer()) {
        return it->get<std::int64_t>();
      } else if (it->is_string()) {
        if (auto value = signed_decimal(base::trim_unicode_space(it->get_ref<const std::string&>()))) return *value;
      }
    }
  }
  return std::unexpected(fmt::format("缺少参数 `{0}`（可传数字或数字字符串，如 {0}=294 或 {0}=\"294\"）", key));
}

bool has_int_arg(const nlohmann::json& arguments, std::string_view key) {
  return required_int_arg(arguments, key).has_value();
}

std::optional<std::string> optional_str_arg(const nlohmann::json& arguments, std::string_view key) {
  if (!arguments.is_object()) return std::nullopt;
  auto it = arguments.find(key);
  if (it == arguments.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string trimmed_str_arg(const nlohmann::json& arguments, std::string_view key) {
  return std::string(base::trim_unicode_space(optional_str_arg(arguments, key).value_or("")));
}

bool true_flag_arg(const nlohmann::json& arguments, std::string_view key) {
  auto it = arguments.find(key);
  return it != arguments.end() && it->is_boolean() && it->get<bool>();
}

bool flag_arg_unless_false(const nlohmann::json& arguments, std::string_view key) {
  auto it = arguments.find(key);
  return !(it != arguments.end() && it->is_boolean() && !it->get<bool>());
}

std::optional<std::uint64_t> optional_count_arg(const nlohmann::json& arguments, std::string_view key) {
  if (!arguments.is_object()) return std::nullopt;
  auto it = arguments.find(key);
  if (it == arguments.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace zelt::tools
