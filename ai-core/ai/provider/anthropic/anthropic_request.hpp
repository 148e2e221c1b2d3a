// The request of the Anthropic client (the Messages interface, version "2023-06-01"), shared by
// its blocking and streaming entries: the address, the headers with the API key, and the JSON
// body with the history converted to Anthropic messages and content blocks, the tools, the
// cached system block and the extended-thinking parameter. Built once per call on the caller's
// thread (the tool list reads that thread's turn state).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/provider/chat_message.hpp"
#include "ai/provider/openai/openai_request.hpp"
#include "ai/provider/provider_settings.hpp"
#include "base/http/http_message.hpp"

namespace zelt::provider {

inline constexpr std::string_view kLogAnthropic = "ai.anthropic";
inline constexpr std::string_view kAnthropicVersion = "2023-06-01";

// The base address without trailing "/", then "/messages".
std::string anthropic_endpoint_url(std::string_view base_url);

// The messages in order: consecutive tool messages become one user message of tool-result
// blocks; user messages keep their content (array contents as content blocks); assistant
// messages become a plain string, their array, or text/content blocks followed by tool-use
// blocks, and one with neither content nor tool calls is skipped with a WARN under
// "ai.provider". A tool-call message that kept its thinking (the reasoning text, and the
// signature on its first tool call) begins with that thinking block. Other roles are not sent.
nlohmann::json anthropic_build_messages(std::span<const ChatMessage> messages);

// The tools of the installed request tool service as Anthropic tool objects {name, description,
// input_schema} (null where the definition lacks the member); [] without the service.
nlohmann::json anthropic_tools(const ProviderSettings& settings);

// Whether the model takes extended thinking: its lower-cased name holds "claude" and one of
// "sonnet-4", "opus-4", "3-7", "3.7", "haiku-4".
bool is_claude_thinking_model(std::string_view model);

// Adds `thinking` {type "enabled", budget_tokens} for a thinking model with an effort: 4096,
// 10000 or 32000 by effort, capped at `max_tokens` − 1024 (at least 1024), and left out when the
// budget would not stay below `max_tokens` (8192 when the body has none).
void apply_anthropic_thinking(nlohmann::json& body, const ApiProfile& profile,
                              const ProviderSettings& settings);

struct AnthropicRequest {
  std::string url;
  http::Headers headers;  // x-api-key, anthropic-version, Content-Type
  nlohmann::json body;
};

// The whole request; `mode` Streaming adds `stream: true`. `messages` is used as given. With
// thinking on, a last assistant tool round without its thinking block turns thinking off for the
// request (INFO under "ai.anthropic"); with thinking off, no thinking block is sent. An empty
// system prompt sends no `system`.
AnthropicRequest build_anthropic_request(const ApiProfile& profile, const ProviderSettings& settings,
                                         std::string_view system_prompt,
                                         std::span<const ChatMessage> messages, ToolUse tools,
                                         RequestMode mode);

// Removes the thinking blocks from every message of a request body.
void remove_thinking_blocks(nlohmann::json& body);

// Turns thinking off in a request body: no `thinking`, no thinking blocks.
void drop_thinking(nlohmann::json& body);

}  // namespace zelt::provider
