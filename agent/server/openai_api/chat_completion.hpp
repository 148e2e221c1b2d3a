// One chat request of the gateway answered whole: the message checks of client mode, the
// server-mode session key and user text, and the completion in either mode (client mode: the
// client's conversation through the failover chain; server mode: the last user message as one
// turn of the agent in the session pool). Blocking; runs on a worker thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "agent/server/openai_api/gateway_settings.hpp"
#include "ai/config/open_ai_gateway_settings.hpp"
#include "ai/provider/gateway/gateway_engine.hpp"
#include "ai/provider/gateway/gateway_wire.hpp"
#include "ai/provider/openai/openai_request.hpp"

namespace zelt::openai_api {

// "chatcmpl-" and a random version-4 UUID's 32 hexadecimal digits.
std::string new_completion_id();

// Only ASCII letters and digits, "-", ":" and "_", at most 128 of them; a fresh hyphenated UUID
// when nothing is left.
std::string sanitize_session_part(std::string_view text);

// The conversation header (not blank after trimming) alone, sanitized; else "openai-" + model +
// "-" + the sanitized trimmed `user` when that is not blank; else "openai-" + model + "-" + a fresh
// UUID.
std::string gateway_session_key(std::string_view model, const std::optional<std::string>& user,
                                std::optional<std::string_view> conversation_id);

// The content of the last message whose role is exactly "user" when it is a string that is not
// blank after trimming (returned untrimmed); else nothing. Earlier user messages never count.
std::optional<std::string> last_user_text(const provider::ChatCompletionsRequest& request);

// A completion holding `text`: one "assistant" choice, finish "stop", usage 0, 0, 0.
provider::ChatCompletion text_chat_completion(std::string_view model, std::string text);

// The message checks of client mode, in order: a non-empty list, at most `max_messages` (0
// counting as 1), each tool message with a non-blank `tool_call_id`, at least one user or tool
// message, and at most `max_content_chars` characters of content (1000 at least).
std::optional<provider::GatewayError> validate_gateway_messages(const provider::ChatCompletionsRequest& request,
                                                                const config::OpenAiGatewaySettings& settings);

// Tools are offered upstream only as the client's own definitions: On when the prepared request
// carries them, else Off (the agent's own tools run only in server mode).
provider::ToolUse gateway_tool_use(const provider::GatewayRequest& prepared);

// The whole answer of a request without streaming, in server or client mode.
std::expected<provider::ChatCompletion, provider::GatewayError> openai_api_chat_completion(
    const provider::ChatCompletionsRequest& request, std::string_view session_key, bool server_mode,
    const provider::GatewayServices& services);

}  // namespace zelt::openai_api
