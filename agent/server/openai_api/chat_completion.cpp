#include "agent/server/openai_api/chat_completion.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "ai/agents/agent_resolution.hpp"
#include "ai/provider/failover.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"

namespace zelt::openai_api {

namespace {

constexpr std::size_t kSessionPartLimit = 128;
constexpr std::size_t kMinContentLimit = 1000;

bool session_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' ||
         c == '_';
}

// The characters a message's content counts towards the content limit.
std::size_t content_chars(const nlohmann::json& content) {
  if (content.is_string()) return base::count_code_points(content.get_ref<const std::string&>());
  if (content.is_array()) {
    std::size_t total = 0;
    for (const nlohmann::json& part : content)
      if (part.is_object()) {
        const auto text = part.find("text");
        if (text != part.end() && text->is_string())
          total += base::count_code_points(text->get_ref<const std::string&>());
      }
    return total;
  }
  return base::count_code_points(content.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string finish_reason_of(const provider::CompletionResult& result) {
  if (!result.tool_calls.empty()) return "tool_calls";
  if (result.finish_reason == "content_filter" || result.finish_reason == "length") return result.finish_reason;
  return "stop";
}

provider::ChatCompletion completion_with(std::string_view model, provider::ChoiceMessage message,
                                         std::string finish_reason, provider::CompletionUsage usage) {
  provider::ChatCompletion completion;
  completion.id = new_completion_id();
  completion.created = unix_seconds_now();
  completion.model = std::string(model);
  completion.choices.push_back(provider::ChatChoice{0, std::move(message), std::move(finish_reason)});
  completion.usage = usage;
  return completion;
}

std::expected<provider::ChatCompletion, provider::GatewayError> server_mode_completion(
    const provider::ChatCompletionsRequest& request, std::string_view session_key,
    const provider::GatewayServices& services) {
  const std::shared_ptr<const config::AiConfig> loaded = services.load_config();
  const config::AiConfig& config = *loaded;
  if (!config.enabled)
    return std::unexpected(provider::gateway_error("AI is not enabled", "api_error", "ai_disabled"));
  const std::optional<std::string> text = last_user_text(request);
  if (!text)
    return std::unexpected(
        provider::gateway_invalid_request("messages must contain a non-empty user message", "missing_user_message"));
  const std::string model(base::trim_unicode_space(request.model));
  if (!services.resolve_agent(config, model))
    return std::unexpected(
        provider::gateway_invalid_request(fmt::format("Unknown model/agent: {}", model), "model_not_found"));
  auto reply = services.run_pool_chat(config, model, session_key, *text);
  if (!reply) return std::unexpected(provider::gateway_error(reply.error(), "api_error"));
  return text_chat_completion(model, std::move(*reply));
}

std::expected<provider::ChatCompletion, provider::GatewayError> client_mode_completion(
    const provider::ChatCompletionsRequest& request, const provider::GatewayServices& services) {
  auto prepared = provider::prepare_gateway_request(request, services);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  const nlohmann::json* tools = prepared->tools ? &*prepared->tools : nullptr;
  auto answer = provider::complete_with_failover_gateway(
      *prepared->config, prepared->system_prompt, prepared->messages,
      gateway_tool_use(*prepared), tools);
  if (!answer) return std::unexpected(provider::api_error_to_gateway_error(answer.error()));
  const provider::CompletionResult& result = answer->result;
  provider::ChoiceMessage message;
  if (result.content && !result.content->empty()) message.content = result.content;
  if (result.reasoning_content && !result.reasoning_content->empty()) message.reasoning_content = result.reasoning_content;
  if (!result.tool_calls.empty()) message.tool_calls = result.tool_calls;
  return completion_with(prepared->model, std::move(message), finish_reason_of(result),
                         provider::CompletionUsage{result.usage.prompt_tokens, result.usage.completion_tokens,
                                                   result.usage.total_tokens});
}

}  // namespace

provider::ToolUse gateway_tool_use(const provider::GatewayRequest& prepared) {
  return prepared.tools_enabled && prepared.tools ? provider::ToolUse::On : provider::ToolUse::Off;
}

std::string new_completion_id() {
  std::string id = "chatcmpl-";
  for (const char c : base::uuid_v4())
    if (c != '-') id += c;
  return id;
}

std::string sanitize_session_part(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (out.size() == kSessionPartLimit) break;
    if (session_char(c)) out += c;
  }
  return out.empty() ? base::uuid_v4() : out;
}

std::string gateway_session_key(std::string_view model, const std::optional<std::string>& user,
                                std::optional<std::string_view> conversation_id) {
  if (conversation_id) {
    const std::string_view id = base::trim_unicode_space(*conversation_id);
    if (!id.empty()) return sanitize_session_part(id);
  }
  if (user) {
    const std::string_view name = base::trim_unicode_space(*user);
    if (!name.empty()) return fmt::format("openai-{}-{}", model, sanitize_session_part(name));
  }
  return fmt::format("openai-{}-{}", model, base::uuid_v4());
}

std::optional<std::string> last_user_text(const provider::ChatCompletionsRequest& request) {
  const auto last = std::find_if(request.messages.rbegin(), request.messages.rend(),
                                 [](const provider::ChatMessageWire& m) { return m.role == "user"; });
  if (last == request.messages.rend() || !last->content.is_string()) return std::nullopt;
  const std::string& text = last->content.get_ref<const std::string&>();
  if (base::trim_unicode_space(text).empty()) return std::nullopt;
  return text;
}

provider::ChatCompletion text_chat_completion(std::string_view model, std::string text) {
  provider::ChoiceMessage message;
  message.content = std::move(text);
  return completion_with(model, std::move(message), "stop", {});
}

std::optional<provider::GatewayError> validate_gateway_messages(const provider::ChatCompletionsRequest& request,
                                                                const config::OpenAiGatewaySettings& settings) {
  const std::size_t message_limit = std::max<std::size_t>(settings.max_messages, 1);
  const std::size_t content_limit = std::max(settings.max_content_chars, kMinContentLimit);
  if (request.messages.empty())
    return provider::gateway_invalid_request("messages must be a non-empty array", "invalid_messages");
  if (request.messages.size() > message_limit)
    return provider::gateway_invalid_request(fmt::format("too many messages (max {})", message_limit),
                                             "messages_too_large");
  std::size_t total = 0;
  bool has_turn = false;
  for (const provider::ChatMessageWire& m : request.messages) {
    total += content_chars(m.content);
    if (m.role == "user") has_turn = true;
    if (m.role == "tool") {
      if (!m.tool_call_id || base::trim_unicode_space(*m.tool_call_id).empty())
        return provider::gateway_invalid_request("tool messages must include tool_call_id", "invalid_messages");
      has_turn = true;
    }
  }
  if (!has_turn)
    return provider::gateway_invalid_request("messages must contain at least one user or tool message",
                                             "invalid_messages");
  if (total > content_limit)
    return provider::gateway_invalid_request(fmt::format("messages too large (max ~{} chars)", content_limit),
                                             "messages_too_large");
  return std::nullopt;
}

std::expected<provider::ChatCompletion, provider::GatewayError> openai_api_chat_completion(
    const provider::ChatCompletionsRequest& request, std::string_view session_key, bool server_mode,
    const provider::GatewayServices& services) {
  return server_mode ? server_mode_completion(request, session_key, services)
                     : client_mode_completion(request, services);
}

}  // namespace zelt::openai_api
