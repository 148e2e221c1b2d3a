#include "ai/provider/openai/openai_response.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/provider/provider_log.hpp"
#include "ai/provider/text_case.hpp"
#include "base/record/record.hpp"

namespace zelt::provider {

namespace {

const nlohmann::json* first_choice(const nlohmann::json& reply) {
  if (!reply.is_object()) return nullptr;
  const auto choices = reply.find("choices");
  if (choices == reply.end() || !choices->is_array() || choices->empty()) return nullptr;
  return &(*choices)[0];
}

const nlohmann::json* member(const nlohmann::json* object, const char* key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  const auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

}  // namespace

std::string_view body_excerpt(std::string_view body) { return first_chars(body, 300); }

void drop_nameless_tool_calls(std::vector<ToolCall>& tool_calls) {
  std::erase_if(tool_calls, [](const ToolCall& c) { return c.function.name.empty(); });
}

std::expected<CompletionResult, ApiError> openai_parse_response(std::string_view body) {
  auto parsed = record::parse_json(body);
  if (!parsed) return std::unexpected(ApiError::parse(parsed.error().message));
  const nlohmann::json& reply = *parsed;

  if (const nlohmann::json* error = member(&reply, "error")) {
    const nlohmann::json* code = member(error, "code");
    const nlohmann::json* message = member(error, "message");
    const std::string code_text = code && code->is_string() ? code->get<std::string>() : "";
    const std::string message_text =
        message && message->is_string() ? message->get<std::string>() : "未知错误";
    return std::unexpected(ApiError::other(code_text + ": " + message_text));
  }

  const nlohmann::json* choice = first_choice(reply);
  const nlohmann::json* message = member(choice, "message");
  if (message == nullptr) {
    provider_warn(kLogProvider,
                  fmt::format("响应中无 choices[0].message，完整响应: {}", body_excerpt(body)));
    return std::unexpected(ApiError::parse("响应中无 choices[0].message"));
  }
  const nlohmann::json* finish = member(choice, "finish_reason");
  const nlohmann::json* content = member(message, "content");
  const nlohmann::json* reasoning = member(message, "reasoning_content");
  const nlohmann::json* tool_calls = member(message, "tool_calls");

  CompletionResult result;
  if (content && content->is_string()) result.content = content->get<std::string>();
  if (!result.content || is_blank(*result.content)) {
    provider_warn(
        kLogProvider,
        fmt::format("API 返回空 content：finish_reason={} · reasoning={} 字符 · tool_calls={} · "
                    "完整响应: {}",
                    finish && finish->is_string() ? finish->get<std::string>() : "(无该字段)",
                    reasoning && reasoning->is_string() ? char_count(reasoning->get<std::string>()) : 0,
                    tool_calls && tool_calls->is_array() ? tool_calls->size() : 0,
                    body_excerpt(body)));
  }
  if (reasoning && reasoning->is_string() && !reasoning->get<std::string>().empty())
    result.reasoning_content = reasoning->get<std::string>();
  if (tool_calls && tool_calls->is_array()) {
    // Some compatible services leave out the call's `type`; "function" is the only one there is.
    nlohmann::json typed = *tool_calls;
    for (nlohmann::json& call : typed)
      if (call.is_object() && !call.contains("type")) call["type"] = "function";
    if (auto calls = record::from_json<std::vector<ToolCall>>(typed)) result.tool_calls = std::move(*calls);
  }
  drop_nameless_tool_calls(result.tool_calls);
  if (const nlohmann::json* usage = member(&reply, "usage")) result.usage = parse_token_usage(*usage);
  result.finish_reason = finish && finish->is_string() ? finish->get<std::string>() : "stop";
  return result;
}

}  // namespace zelt::provider
