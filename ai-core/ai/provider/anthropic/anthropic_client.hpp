// The client for API profiles whose wire API is Anthropic's Messages interface. Requests are
// built by anthropic_request.hpp; the API key travels in the "x-api-key" header only.
//
// Blocking: `anthropic_chat` runs on the caller's thread, expects a history already prepared for
// the profile (prepare_history_for_model) and returns the whole reply or an `ApiError`; a refused
// thinking parameter or thinking block turns thinking off and the request is sent once more.
//
// Streaming: `anthropic_chat_stream` expects a prepared history as well, builds the request on the
// caller's thread, starts a detached worker and returns at once; every failure arrives as an
// `Error` event. The worker retries once without thinking when thinking is refused, and falls
// back once to a plain request when streaming is refused (the reply then arrives whole, as
// events). What the consumer sees last: `Usage` at message_stop or
// at the end of the data; `Error` alone for an error event or a failed request; `Error` then
// `Usage` (the counts so far) when the stream broke off or was cancelled. Dropping the stream
// stops the worker too. Both sides use the transport's request time-out, which bounds the whole
// exchange. Log targets: "ai.anthropic", "ai.provider".
#pragma once

#include <expected>
#include <span>
#include <string_view>

#include "ai/provider_error/api_error.hpp"
#include "ai/provider/call_model.hpp"
#include "ai/provider/chat_message.hpp"
#include "ai/provider/openai/openai_request.hpp"
#include "ai/provider/provider_settings.hpp"
#include "ai/provider/provider_transport.hpp"

namespace zelt::provider {

std::expected<CompletionResult, ApiError> anthropic_chat(
    const ApiProfile& profile, const ProviderSettings& settings, std::string_view system_prompt,
    std::span<const ChatMessage> messages, ToolUse tools,
    const ProviderTransport& transport = default_provider_transport());

CompletionStream anthropic_chat_stream(
    const ApiProfile& profile, const ProviderSettings& settings, std::string_view system_prompt,
    std::span<const ChatMessage> messages, ToolUse tools, CancelFlag cancel,
    const ProviderTransport& transport = default_provider_transport());

}  // namespace zelt::provider
