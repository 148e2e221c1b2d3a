#include "ai/provider/anthropic/anthropic_response.hpp"

#include <limits>

#include <nlohmann/json.hpp>

namespace zelt::provider {

namespace {

std::optional<std::uint32_t> count_of(const nlohmann::json& usage, const char* key) {
  const auto it = usage.find(key);
  if (it == usage.end()) return std::nullopt;
  if (it->is_number_unsigned()) return static_cast<std::uint32_t>(it->get<std::uint64_t>());
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
    return static_cast<std::uint32_t>(it->get<std::int64_t>());
  return std::nullopt;
}

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  return a > std::numeric_limits<std::uint32_t>::max() - b ? std::numeric_limits<std::uint32_t>::max()
                                                            : a + b;
}

std::string string_member(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

AnthropicUsageCounts AnthropicUsageCounts::read(const nlohmann::json& usage) {
  AnthropicUsageCounts c;
  if (!usage.is_object()) return c;
  c.input_tokens = count_of(usage, "input_tokens");
  c.cache_read_input_tokens = count_of(usage, "cache_read_input_tokens");
  c.cache_creation_input_tokens = count_of(usage, "cache_creation_input_tokens");
  c.output_tokens = count_of(usage, "output_tokens");
  return c;
}

void AnthropicUsageCounts::merge(const AnthropicUsageCounts& later) {
  if (later.input_tokens) input_tokens = later.input_tokens;
  if (later.cache_read_input_tokens) cache_read_input_tokens = later.cache_read_input_tokens;
  if (later.cache_creation_input_tokens) cache_creation_input_tokens = later.cache_creation_input_tokens;
  if (later.output_tokens) output_tokens = later.output_tokens;
}

TokenUsage AnthropicUsageCounts::to_token_usage() const {
  const std::uint32_t input = input_tokens.value_or(0);
  const std::uint32_t read = cache_read_input_tokens.value_or(0);
  const std::uint32_t creation = cache_creation_input_tokens.value_or(0);
  TokenUsage u;
  u.prompt_tokens = saturating_add(saturating_add(input, read), creation);
  u.completion_tokens = output_tokens.value_or(0);
  u.total_tokens = saturating_add(u.prompt_tokens, u.completion_tokens);
  u.prompt_cache_hit_tokens = read;
  u.prompt_cache_miss_tokens = saturating_add(input, creation);
  return u;
}

TokenUsage anthropic_parse_usage(const nlohmann::json& usage) {
  return AnthropicUsageCounts::read(usage).to_token_usage();
}

std::expected<CompletionResult, ApiError> anthropic_parse_response(std::string_view body) {
  nlohmann::json reply;
  try {
    reply = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(ApiError::parse(e.what()));
  }
  CompletionResult result;
  std::string text;
  std::string reasoning;
  std::string signature;
  if (!reply.is_object()) return result;
  if (const auto content = reply.find("content"); content != reply.end() && content->is_array()) {
    for (const nlohmann::json& block : *content) {
      if (!block.is_object()) continue;
      const std::string type = string_member(block, "type");
      if (type == "text") {
        text += string_member(block, "text");
      } else if (type == "thinking") {
        reasoning += string_member(block, "thinking");
        if (signature.empty()) signature = string_member(block, "signature");
      } else if (type == "tool_use") {
        ToolCall call;
        call.id = string_member(block, "id");
        call.function.name = string_member(block, "name");
        const auto input = block.find("input");
        call.function.arguments =
            input == block.end()
                ? "{}"
                : input->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        result.tool_calls.push_back(std::move(call));
      }
    }
  }
  // The signed thinking goes back with the tool calls of this reply; it is kept on the first.
  if (!signature.empty() && !result.tool_calls.empty())
    result.tool_calls.front().function.thought_signature = std::move(signature);
  if (const auto usage = reply.find("usage"); usage != reply.end()) result.usage = anthropic_parse_usage(*usage);
  if (!text.empty()) result.content = std::move(text);
  if (!reasoning.empty()) result.reasoning_content = std::move(reasoning);
  return result;
}

}  // namespace zelt::provider
