#include "ai/tools/execute/tool_context.hpp"

#include <fmt/format.h>

#include "ai/tools/tool_path.hpp"

namespace zelt::tools {

const config::AiConfig& context_config(const ToolContext& context) {
  static const config::AiConfig kDefault{};
  return context.config ? *context.config : kDefault;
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

std::optional<std::string> optional_str_arg(const nlohmann::json& arguments, std::string_view key) {
  if (!arguments.is_object()) return std::nullopt;
  auto it = arguments.find(key);
  if (it == arguments.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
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
