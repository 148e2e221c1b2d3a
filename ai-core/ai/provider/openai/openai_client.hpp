// The client for every API profile that speaks the chat-completions protocol: OpenAI itself,
// Azure OpenAI deployments, Volcengine, OpenRouter, DeepSeek, local model servers and the other
// compatible services. Both entries build the same request (openai_request.hpp) and recover from a
// few known provider incompatibilities by retrying once with an adjusted body.
//
// Blocking: `openai_chat` runs on the caller's thread and returns the whole reply or an
// `ApiError`; it retries once without the thinking parameters when the provider refused them. Both
// entries expect a history already prepared for the profile (prepare_history_for_model).
//
// Streaming: `openai_chat_stream` builds the request on the caller's thread,
// starts a detached worker thread and returns the stream at once; every failure arrives as an
// `Error` event. The worker retries, each at most once: a 400 about "reasoning_content" unchanged,
// a refusal of the thinking parameters without them, a refusal of `stream_options` without it
// (still streaming), a refusal of streaming without streaming,
// a first transport failure unchanged after `connection_retry_delay`, a second one without
// streaming (the reply then arrives whole, as events). Setting the cancel flag ends the stream
// with `Error` "已取消", also while the worker waits for the network; a stream whose consumer
// dropped it stops reading too. With `streaming` off in the settings the request asks for the
// whole answer from the start. Log targets: "ai.openai", "ai.provider".
#pragma once

#include <expected>
#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/provider_error/api_error.hpp"
#include "ai/provider/call_model.hpp"
#include "ai/provider/chat_message.hpp"
#include "ai/provider/openai/openai_request.hpp"
#include "ai/provider/provider_settings.hpp"
#include "ai/provider/provider_transport.hpp"

namespace zelt::provider {

// `tools_override` (nullable, borrowed): a ready tools array sent instead of the registry's list
// when tools are on.
std::expected<CompletionResult, ApiError> openai_chat(
    const ApiProfile& profile, const ProviderSettings& settings,
    std::string_view system_prompt, std::span<const ChatMessage> messages, ToolUse tools,
    const nlohmann::json* tools_override,
    const ProviderTransport& transport = default_provider_transport());

CompletionStream openai_chat_stream(
    const ApiProfile& profile, const ProviderSettings& settings,
    std::string_view system_prompt, std::span<const ChatMessage> messages, ToolUse tools,
    const nlohmann::json* tools_override, CancelFlag cancel,
    const ProviderTransport& transport = default_provider_transport());

}  // namespace zelt::provider
