#include "ai/provider/gateway/gateway_engine.hpp"

#include "ai/provider/gateway/gateway_wire.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "ai/provider/provider_log.hpp"
#include "base/utf8.hpp"

namespace zelt::provider {
namespace {

bool null_or_blank(const nlohmann::json& content) {
  if (content.is_null()) return true;
  return content.is_string() && base::trim_unicode_space(content.get_ref<const std::string&>()).empty();
}

bool is_empty_array(const nlohmann::json& v) { return v.is_array() && v.empty(); }

constexpr std::string_view kLogOpenAiApi = "openai.api";

// A stream's `Error` event carries the display text of the provider error (fmt_api_error); its
// leading word names the kind, so the client gets the same code as for an error at the start.
ApiError api_error_from_stream_text(const std::string& text) {
  using Kind = ApiError::Kind;
  const struct {
    Kind kind;
    std::string_view prefix;
  } kinds[] = {{Kind::Config, "配置错误: "}, {Kind::Network, "网络错误: "}, {Kind::RateLimited, "速率限制: "},
               {Kind::Auth, "认证失败: "}};
  for (const auto& k : kinds)
    if (text.starts_with(k.prefix)) return ApiError::make(k.kind, text.substr(k.prefix.size()));
  return ApiError::other(text);
}

}  // namespace

GatewayError gateway_error(std::string_view message, std::string_view type, std::optional<std::string_view> code) {
  GatewayError e{std::string(message), std::string(type), std::nullopt};
  if (code) e.code = std::string(*code);
  return e;
}

GatewayError gateway_error_from(const std::string& message, std::string_view type,
                                std::optional<std::string_view> code) {
  return gateway_error(message, type, code);
}

GatewayError gateway_invalid_request(std::string message, std::optional<std::string_view> code) {
  GatewayError e{std::move(message), "invalid_request_error", std::nullopt};
  if (code) e.code = std::string(*code);
  return e;
}

std::string without_upstream_address(std::string_view text) {
  constexpr std::string_view kRequest = " (请求: ";
  constexpr std::string_view kCause = "; caused by: ";
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto request = text.find(kRequest, at);
    const auto cause = text.find(kCause, at);
    const auto mark = std::min(request, cause);
    if (mark == std::string_view::npos) break;
    out.append(text.substr(at, mark - at));
    // A request part ends at its closing parenthesis, a transport failure's detail at the end of
    // its line (the HTTP library's detail names hosts).
    const auto end = mark == request ? text.find(')', mark) : text.find('\n', mark);
    if (end == std::string_view::npos) return out;
    at = mark == request ? end + 1 : end;
  }
  out.append(text.substr(std::min(at, text.size())));
  return out;
}

GatewayError api_error_to_gateway_error(const ApiError& error) {
  using Kind = ApiError::Kind;
  const auto shown = [&](std::string_view text) {
    std::string safe = without_upstream_address(text);
    if (safe != text) provider_warn(kLogProvider, fmt::format("网关客户端收到的错误已隐去上游地址，原文: {}", text));
    return safe;
  };
  switch (error.kind) {
    case Kind::Config: return gateway_error(shown(error.message), "api_error", "ai_not_ready");
    case Kind::Network: return gateway_error(shown(error.message), "api_error", "network_error");
    case Kind::RateLimited:
      return gateway_error(shown(error.message), "rate_limit_error", "rate_limit_exceeded");
    case Kind::Auth: return gateway_error(shown(error.message), "invalid_request_error", "invalid_api_key");
    default: return gateway_error(shown(fmt_api_error(error)), "api_error");
  }
}

int gateway_error_status(const GatewayError& error) {
  if (!error.code) return 400;
  const std::string& c = *error.code;
  if (c == "ai_disabled" || c == "ai_not_ready") return 503;
  if (c == "invalid_api_key") return 401;
  if (c == "rate_limit_exceeded") return 429;
  return 400;
}

std::optional<ChatMessage> wire_message_to_chat_message(const ChatMessageWire& wire) {
  ChatMessage m;
  m.role = wire.role;
  if (wire.role == "user") {
    if (!null_or_blank(wire.content)) m.content = wire.content;
    return m;
  }
  if (wire.role == "tool") {
    m.content = null_or_blank(wire.content) ? nlohmann::json(std::string()) : wire.content;
    m.tool_call_id = wire.tool_call_id;
    m.name = wire.name;
    return m;
  }
  if (wire.role == "assistant") {
    if (!null_or_blank(wire.content)) m.content = wire.content;
    m.tool_calls = wire.tool_calls;
    return m;
  }
  return std::nullopt;
}

std::expected<GatewayRequest, GatewayError> prepare_gateway_request(const ChatCompletionsRequest& request,
                                                                    const GatewayServices& services) {
  std::shared_ptr<const config::AiConfig> loaded = services.load_config();
  const config::AiConfig& config = *loaded;
  if (!config.enabled) return std::unexpected(gateway_error("AI is not enabled", "api_error", "ai_disabled"));
  if (!services.is_ai_configured(config))
    return std::unexpected(gateway_error("AI configuration is incomplete", "api_error", "ai_not_ready"));
  const std::string model(base::trim_unicode_space(request.model));
  if (model.empty()) return std::unexpected(gateway_invalid_request("model is required", "missing_model"));
  if (auto error = services.validate_messages(request)) return std::unexpected(std::move(*error));
  // Resolved once: a built-in agent's profile names every tool that runs, which is most of what
  // preparing a request costs.
  std::optional<config::AgentProfile> agent = services.resolve_agent(config, model);
  if (!agent)
    return std::unexpected(gateway_invalid_request(fmt::format("Unknown model/agent: {}", model), "model_not_found"));

  std::string system_prompt;
  if (auto identity = services.identity_prompt(config, *agent, model)) {
    system_prompt = std::move(*identity);
  } else {
    system_prompt = std::move(agent->system_prompt);
  }

  std::vector<ChatMessage> messages;
  for (const ChatMessageWire& wire : request.messages)
    if (auto m = wire_message_to_chat_message(wire)) messages.push_back(std::move(*m));
  if (messages.empty())
    return std::unexpected(gateway_invalid_request(
        "no usable messages after conversion (system-only requests are not supported)", "invalid_messages"));

  GatewayRequest out;
  const bool choice_none = request.tool_choice && request.tool_choice->is_string() &&
                           request.tool_choice->get_ref<const std::string&>() == "none";
  if (choice_none) {
    out.tools_enabled = false;
  } else if (request.tools) {
    out.tools_enabled = !(request.tools->is_null() || is_empty_array(*request.tools));
  }
  if (request.tools && !request.tools->is_null() && !is_empty_array(*request.tools)) out.tools = request.tools;

  const bool own_temperature = request.temperature && std::isfinite(*request.temperature);
  if (own_temperature || request.max_tokens) {
    auto adjusted = std::make_shared<config::AiConfig>(config);
    if (own_temperature) adjusted->temperature = std::clamp(*request.temperature, 0.0f, 2.0f);
    if (request.max_tokens) adjusted->max_tokens = std::clamp<std::uint32_t>(*request.max_tokens, 1, 128000);
    out.config = std::move(adjusted);
  } else {
    out.config = std::move(loaded);
  }
  out.model = model;
  out.system_prompt = std::move(system_prompt);
  out.messages = std::move(messages);
  return out;
}

nlohmann::json usage_to_json(std::uint32_t prompt_tokens, std::uint32_t completion_tokens, std::uint32_t total_tokens) {
  return nlohmann::json{
      {"completion_tokens", completion_tokens}, {"prompt_tokens", prompt_tokens}, {"total_tokens", total_tokens}};
}

std::string openai_api_stream_chunk(std::string_view id, std::string_view model, std::int64_t created,
                                    const std::optional<std::string>& content,
                                    const std::optional<std::string>& reasoning, const std::optional<std::string>& role,
                                    const std::optional<std::string>& finish_reason,
                                    const std::optional<nlohmann::json>& tool_calls) {
  try {
    ChunkChoice choice;
    choice.delta.role = role;
    choice.delta.content = content;
    choice.delta.reasoning_content = reasoning;
    if (tool_calls)
      choice.delta.tool_calls = tool_calls->is_array() ? *tool_calls : nlohmann::json::array({*tool_calls});
    choice.finish_reason = finish_reason;
    ChatCompletionChunk chunk;
    chunk.id = std::string(id);
    chunk.created = created;
    chunk.model = std::string(model);
    chunk.choices.push_back(std::move(choice));
    return record::to_text_compact(chunk);
  } catch (const std::exception& e) {
    provider_warn(kLogOpenAiApi, fmt::format("chunk serialize failed: {}", e.what()));
    return "{}";
  }
}

std::string gateway_error_body(const GatewayError& error) { return record::to_text_compact(GatewayErrorBody{error}); }

void run_gateway_stream(std::string_view chunk_id, std::string_view model, std::int64_t created,
                        CompletionStream& events, const CancelFlag& cancel, const GatewayStreamOutput& out,
                        const std::function<config::OpenAiGatewaySettings()>& load_gateway_settings) {
  const auto chunk = [&](const std::optional<std::string>& content, const std::optional<std::string>& reasoning,
                         const std::optional<std::string>& role, const std::optional<std::string>& finish,
                         const std::optional<nlohmann::json>& tool_calls) {
    return GatewayStreamItem{GatewayStreamItem::Chunk{
        openai_api_stream_chunk(chunk_id, model, created, content, reasoning, role, finish, tool_calls)}};
  };
  // A content send that fails means the client went away: stop the provider too.
  const auto send_or_cancel = [&](GatewayStreamItem item) {
    if (out.send(std::move(item))) return true;
    cancel->store(true);
    return false;
  };

  if (!send_or_cancel(chunk(std::nullopt, std::nullopt, "assistant", std::nullopt, std::nullopt))) return;

  std::map<std::string, std::size_t> tool_index;
  bool sent_tool_call = false;
  std::optional<TokenUsage> usage;
  while (true) {
    auto event = events.receive_for(kGatewayPollInterval);
    if (cancel->load()) return;
    if (!event) {
      if (event.error() == base::ReceiveError::Closed) break;  // closed without usage
      if (!out.idle()) {
        cancel->store(true);
        return;
      }
      continue;
    }
    if (auto* text = std::get_if<StreamEvent::TextDelta>(&event->value)) {
      if (!send_or_cancel(chunk(text->text, std::nullopt, std::nullopt, std::nullopt, std::nullopt))) return;
    } else if (auto* reasoning = std::get_if<StreamEvent::ReasoningDelta>(&event->value)) {
      if (!send_or_cancel(chunk(std::nullopt, reasoning->text, std::nullopt, std::nullopt, std::nullopt))) return;
    } else if (auto* call = std::get_if<StreamEvent::ToolCallDelta>(&event->value)) {
      if (call->name.empty() && call->arguments.empty()) continue;
      const std::string key = call->id.empty() ? "name:" + call->name : call->id;
      const auto [it, added] = tool_index.try_emplace(key, tool_index.size());
      nlohmann::json element = {{"function", {{"arguments", call->arguments}, {"name", call->name}}},
                                {"id", call->id.empty() ? nlohmann::json() : nlohmann::json(call->id)},
                                {"index", it->second},
                                {"type", "function"}};
      sent_tool_call = true;
      if (!send_or_cancel(chunk(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                nlohmann::json::array({std::move(element)}))))
        return;
    } else if (auto* u = std::get_if<StreamEvent::Usage>(&event->value)) {
      usage = u->usage;
      break;
    } else if (auto* error = std::get_if<StreamEvent::Error>(&event->value)) {
      out.send(GatewayStreamItem{api_error_to_gateway_error(api_error_from_stream_text(error->text))});
      return;
    }
    // FinishReason and Notice carry nothing for the client.
  }

  if (cancel->load()) return;
  if (!out.send(chunk(std::nullopt, std::nullopt, std::nullopt, sent_tool_call ? "tool_calls" : "stop", std::nullopt)))
    return;
  // The usage chunk closes every stream while `stream_usage` is on; a provider that reported no
  // usage gives zero counts.
  if (!usage) usage = TokenUsage{};
  if (load_gateway_settings && load_gateway_settings().stream_usage) {
    const nlohmann::json usage_chunk = {
        {"choices", nlohmann::json::array()},
        {"created", created},
        {"id", chunk_id},
        {"model", model},
        {"object", "chat.completion.chunk"},
        {"usage", usage_to_json(usage->prompt_tokens, usage->completion_tokens, usage->total_tokens)}};
    if (!out.send(GatewayStreamItem{
            GatewayStreamItem::Chunk{usage_chunk.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)}}))
      return;
  }
  out.send(GatewayStreamItem{GatewayStreamItem::Done{}});
}

}  // namespace zelt::provider
