// The engine behind the server's OpenAI-compatible chat API (`/v1/models`,
// `/v1/chat/completions`): it prepares an incoming request for the system (configuration checks,
// the agent that `model` names and its system prompt, the conversion of the wire messages, the
// tool settings and the sampling overrides), defines the gateway's error object and maps model
// errors onto it, and runs the stream worker that turns provider events into
// `chat.completion.chunk` items followed by the usage chunk and the end of the stream.
//
// The routes, access checks, rate limits and reply writers are the server's; the provider calls
// go through the failover layer. Everything here that needs the rest of the system (the
// configuration, the agent profiles, the prompt builder, the message limits) comes in through
// `GatewayServices`.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ai/config/agent_profile.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/config/open_ai_gateway_settings.hpp"
#include "ai/provider_error/api_error.hpp"
#include "ai/provider/call_model.hpp"
#include "ai/provider/chat_message.hpp"
#include "base/channel.hpp"
#include "base/record/record.hpp"

namespace zelt::provider {

// One message of a chat-completions request as the client sent it.
struct ChatMessageWire {
  std::string role;
  // null, a text, a list of content parts, or anything else the client sent.
  nlohmann::json content;
  std::optional<std::vector<ToolCall>> tool_calls;
  std::optional<std::string> tool_call_id;
  std::optional<std::string> name;
};
constexpr auto record_fields(record::of<ChatMessageWire>) {
  using W = ChatMessageWire;
  return record::describe<W>("ChatMessageWire", record::field("role", &W::role),
                             record::field("content", &W::content, record::default_value),
                             record::field("tool_calls", &W::tool_calls, record::default_value),
                             record::field("tool_call_id", &W::tool_call_id, record::default_value),
                             record::field("name", &W::name, record::default_value));
}

// A chat-completions request body, read before the route runs; the array form may end after
// `messages`; a `tools` or `tool_choice` of null is none.
struct ChatCompletionsRequest {
  std::string model;
  std::vector<ChatMessageWire> messages;
  bool stream = false;
  std::optional<std::string> user;
  std::optional<nlohmann::json> tools;
  std::optional<nlohmann::json> tool_choice;
  std::optional<float> temperature;
  std::optional<std::uint32_t> max_tokens;
};
constexpr auto record_fields(record::of<ChatCompletionsRequest>) {
  using R = ChatCompletionsRequest;
  return record::describe<R>("ChatCompletionsRequest", record::field("model", &R::model),
                             record::field("messages", &R::messages),
                             record::field("stream", &R::stream, record::default_value),
                             record::field("user", &R::user, record::default_value),
                             record::field("tools", &R::tools, record::default_value),
                             record::field("tool_choice", &R::tool_choice, record::default_value),
                             record::field("temperature", &R::temperature, record::default_value),
                             record::field("max_tokens", &R::max_tokens, record::default_value));
}

// Written to clients as {"error": {"message", "type", "code"}}.
struct GatewayError {
  std::string message;
  std::string type;
  std::optional<std::string> code;
  bool operator==(const GatewayError&) const = default;
};

GatewayError gateway_error(std::string_view message, std::string_view type,
                           std::optional<std::string_view> code = std::nullopt);
GatewayError gateway_error_from(const std::string& message, std::string_view type,
                                std::optional<std::string_view> code = std::nullopt);
// Type "invalid_request_error".
GatewayError gateway_invalid_request(std::string message, std::optional<std::string_view> code = std::nullopt);

// Config → "ai_not_ready", Network → "network_error", RateLimited → "rate_limit_exceeded" (type
// "rate_limit_error"), Auth → "invalid_api_key" (type "invalid_request_error"), each with the
// variant's own message; every other variant its full display text, type "api_error", no code.
// A gateway client never learns the upstream address: the message goes through
// `without_upstream_address`, and the full text, when that changed it, goes to the log (WARN,
// "ai.provider").
GatewayError api_error_to_gateway_error(const ApiError& error);

// `text` without what names the upstream service: every " (请求: …)" part and every
// "; caused by: …" detail of a transport failure (up to the end of its line; the HTTP library's
// detail names hosts). The rest, hints included, is kept.
std::string without_upstream_address(std::string_view text);

// The HTTP status of an error reply: 503 for "ai_disabled" and "ai_not_ready", 401 for
// "invalid_api_key", 429 for "rate_limit_exceeded", 400 otherwise.
int gateway_error_status(const GatewayError& error);

// The prepared request.
struct GatewayRequest {
  // The current configuration with the request's `temperature` and `max_tokens` applied (a copy
  // only when the request sets one of them; otherwise the loaded configuration itself).
  std::shared_ptr<const config::AiConfig> config;
  // The trimmed `model`: the id of the agent that answers.
  std::string model;
  std::string system_prompt;
  // Never empty.
  std::vector<ChatMessage> messages;
  // The request's `tools` when present, not null and not an empty array.
  std::optional<nlohmann::json> tools;
  bool tools_enabled = true;
};

// What the engine asks of the rest of the system.
struct GatewayServices {
  // The current configuration, through the configuration loader; shared, so that preparing a
  // request copies it only to apply the request's own settings.
  std::function<std::shared_ptr<const config::AiConfig>()> load_config;
  // Whether some profile (or the agent connection) can serve requests.
  std::function<bool(const config::AiConfig&)> is_ai_configured;
  // The server's message limits; an error with the limit's own text and code, or none.
  std::function<std::optional<GatewayError>(const ChatCompletionsRequest&)> validate_messages;
  // The agent profile of an id (configured, else built in), or none.
  std::function<std::optional<config::AgentProfile>(const config::AiConfig&, std::string_view agent_id)> resolve_agent;
  // The identity prompt of the agent `resolve_agent` gave for `agent_id`, with the project's
  // instructions, or none.
  std::function<std::optional<std::string>(const config::AiConfig&, const config::AgentProfile& agent,
                                           std::string_view agent_id)>
      identity_prompt;
  // The gateway settings of the configuration as it is now.
  std::function<config::OpenAiGatewaySettings()> load_gateway_settings;
  // Server mode: runs `text` as one chat of `agent_id` in the remote runtime's session pool under
  // the source "openai:" + agent id + ":" + `session_key`, waits for the turn and gives its final
  // reply text, or the failure's text.
  std::function<std::expected<std::string, std::string>(const config::AiConfig& config, std::string_view agent_id,
                                                        std::string_view session_key, std::string_view text)>
      run_pool_chat;
  // Server mode: the remote channels' own answer to `text` when it is a slash command they
  // answer directly (read-only commands), else none.
  std::function<std::optional<std::string>(std::string_view text)> slash_command_reply;
};

// The checks and conversions in their fixed order; the first failing step decides the error.
// Runs on a blocking worker; works on its own configuration copy.
std::expected<GatewayRequest, GatewayError> prepare_gateway_request(const ChatCompletionsRequest& request,
                                                                    const GatewayServices& services);

// user, tool and assistant messages become records (system, developer and other roles give none).
std::optional<ChatMessage> wire_message_to_chat_message(const ChatMessageWire& wire);

// {"completion_tokens", "prompt_tokens", "total_tokens"}.
nlohmann::json usage_to_json(std::uint32_t prompt_tokens, std::uint32_t completion_tokens, std::uint32_t total_tokens);

// The JSON text of one `chat.completion.chunk` (ChatCompletionChunk, gateway_wire.hpp) with a
// single choice: the delta holds only the members given, `finish_reason` is left out unless given,
// and a `tool_calls` value that is not a list is wrapped as a list of that one value. Should the
// chunk not serialize, a WARN "chunk serialize failed: …" goes to "openai.api" and the text is "{}".
std::string openai_api_stream_chunk(std::string_view id, std::string_view model, std::int64_t created,
                                    const std::optional<std::string>& content,
                                    const std::optional<std::string>& reasoning, const std::optional<std::string>& role,
                                    const std::optional<std::string>& finish_reason,
                                    const std::optional<nlohmann::json>& tool_calls);

// What the stream worker hands to the response writer.
struct GatewayStreamItem {
  struct Chunk {
    std::string json;
    bool operator==(const Chunk&) const = default;
  };
  struct Done {
    bool operator==(const Done&) const = default;
  };
  std::variant<Chunk, GatewayError, Done> value;
  bool operator==(const GatewayStreamItem&) const = default;
};

// Where the stream's items go, on the thread that runs it: `send` takes each item in order (false:
// the client is gone), `idle` is asked whenever no event came for `kGatewayPollInterval` (false:
// the client is gone).
struct GatewayStreamOutput {
  std::function<bool(GatewayStreamItem&&)> send;
  std::function<bool()> idle;
};
inline constexpr std::chrono::milliseconds kGatewayPollInterval{100};

// Turns a provider stream into the client's items: the opening chunk (role "assistant"), one
// chunk per text, reasoning or tool-call event, then the closing chunk ("tool_calls" when a tool
// call was sent, else "stop"), the usage chunk whenever `stream_usage` is on (zero counts when the
// provider reported none), and `Done`. A provider `Error` event becomes one error item, mapped by
// the error's kind as api_error_to_gateway_error maps it, and ends the stream. The cancel flag,
// looked at before each event, stops it at once; a client that went away (a failed send of the
// opening or a content chunk, or an idle check that fails) sets the flag, which also stops the
// provider's worker. Runs on the writer's thread: no thread stands between the provider's worker
// and the client's connection.
void run_gateway_stream(std::string_view chunk_id, std::string_view model, std::int64_t created,
                        CompletionStream& events, const CancelFlag& cancel, const GatewayStreamOutput& out,
                        const std::function<config::OpenAiGatewaySettings()>& load_gateway_settings);

}  // namespace zelt::provider
