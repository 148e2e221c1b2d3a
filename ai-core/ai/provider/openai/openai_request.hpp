// The request of the OpenAI-compatible client, built once per call on the caller's thread: the
// endpoint address from the base address and endpoint class, the message list with the system
// prompt, the JSON body and the headers.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/provider/chat_message.hpp"
#include "ai/provider/model_capabilities.hpp"
#include "ai/provider/provider_settings.hpp"
#include "base/http/http_message.hpp"

namespace zelt::provider {

// Whether the tool definitions go with a request.
enum class ToolUse { Off, On };

// Blocking requests send the profile's effective token limit; streamed ones the configured one,
// `stream: true` and, except for Azure deployments, `stream_options: {"include_usage": true}` (so
// the last chunk reports usage).
enum class RequestMode { Blocking, Streaming };

// The chat-completions address: `base_url` without trailing "/" when it already ends in
// "/chat/completions"; else Azure deployment addresses (api-version 2024-02-01), the Volcengine
// "/api/v3" path, or "/v1/chat/completions" (just "/chat/completions" after a "/v1"). The model
// is inserted unescaped.
std::string openai_endpoint_url(std::string_view base_url, EndpointClass endpoint,
                                std::string_view model);

// Gives DeepSeek histories an empty `reasoning_content` on every assistant message that has none,
// warning under "ai.provider" for tool-call messages that lost theirs (an upstream path dropped
// it). Applies only when the address or the model names DeepSeek.
void backfill_deepseek_reasoning(std::vector<ChatMessage>& messages, std::string_view base_url,
                                 std::string_view model);

// The outgoing message list: a system message with the prompt first (not for `Local` endpoints,
// whose first user text message gets the prompt as a "[系统指令: ...]" prefix instead), the
// caller's messages without thought signatures, DeepSeek reasoning backfilled.
std::vector<ChatMessage> prepare_openai_messages(std::string_view system_prompt,
                                                 std::span<const ChatMessage> messages,
                                                 const ApiProfile& profile,
                                                 EndpointClass endpoint);

struct OpenAiRequest {
  std::string url;
  EndpointClass endpoint = EndpointClass::Standard;
  http::Headers headers;  // Content-Type, authentication (unless Local or no key), extra headers
  nlohmann::json body;
};

// Builds the whole request. `tools_override`, when given with tools on, is sent instead of the
// tool list of the installed tool registry.
OpenAiRequest build_openai_request(const ApiProfile& profile, const ProviderSettings& settings,
                                   std::string_view system_prompt,
                                   std::span<const ChatMessage> messages, ToolUse tools,
                                   const nlohmann::json* tools_override, RequestMode mode);

// The body as compact JSON text; invalid UTF-8 in texts is replaced, never thrown on.
std::string body_text(const nlohmann::json& body);

}  // namespace zelt::provider
