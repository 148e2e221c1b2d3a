// What the gateway's two routes share besides their records: the `openai_gateway` settings as
// they are now, the gateway switch, where the tools of a request run, and the request-body limit
// fixed when the router is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agent/server/http_exchange.hpp"
#include "agent/server/tool_execution_mode.hpp"
#include "ai/config/open_ai_gateway_settings.hpp"

namespace zelt::openai_api {

// The request header that chooses where the tools of a request run.
inline constexpr std::string_view kToolExecutionHeader = "x-zelt-agent-tool-execution";
// The request header naming the server-mode conversation.
inline constexpr std::string_view kConversationIdHeader = "x-zelt-agent-conversation-id";

// The bounds of `max_body_bytes` applied when the router is built.
inline constexpr std::size_t kMinBodyLimit = 65536;
inline constexpr std::size_t kMaxBodyLimit = 33554432;

// Seconds since the Unix epoch, now: the `created` of completions and model lists, the start of
// rate windows.
std::int64_t unix_seconds_now();

// The `openai_gateway` settings of the current configuration (read afresh on every call).
config::OpenAiGatewaySettings load_gateway_settings();

// `enabled` of the current settings.
bool gateway_enabled();

// `max_body_bytes` clamped to kMinBodyLimit..kMaxBodyLimit.
std::size_t gateway_body_limit(std::size_t max_body_bytes);

using server::is_server_mode_value;
using server::normalize_tool_execution_mode;

// Whether the tools of a request run on the server: the tool-execution header when it holds only
// visible ASCII and tabs, else `default_tool_execution` of the current settings.
bool gateway_server_tool_execution(const server::HeaderList& headers);
// The same with the request's settings already read.
bool gateway_server_tool_execution(const server::HeaderList& headers, const config::OpenAiGatewaySettings& settings);

}  // namespace zelt::openai_api
