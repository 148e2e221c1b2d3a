// The client for API profiles whose wire API is Gemini's REST interface, with its methods
// "generateContent" (one JSON answer) and "streamGenerateContent" (an event stream of chunks).
// Requests are built by gemini_request.hpp; the API key travels only in the address's `key`
// query parameter, and no log line or error text ever shows that query.
//
// Blocking: `gemini_chat` runs on the caller's thread, expects a history already prepared for the
// profile (prepare_history_for_model) and returns the whole reply or an `ApiError`; an abnormal
// end (safety or recitation block, nothing produced) is an error. At most one resend per request:
// the thought-signature repair (thought_signature.hpp) or, failing that, the request without its
// thinking configuration when the service refused it.
//
// Streaming: `gemini_chat_stream` expects a prepared history as well, builds the request on the
// caller's thread, starts a detached worker and returns at once; every failure arrives as an
// `Error` event. The worker takes the same one resend, and may in addition fall back once to the
// blocking method when streaming is refused (the reply then arrives whole, as events). An
// abnormal end is no failure here: a `FinishReason` and a warning `Notice` arrive mid-stream and
// `Usage` still closes it. Cancelling (or dropping the stream) ends it with `Error` "已取消"
// alone. Log target: "ai.gemini".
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

std::expected<CompletionResult, ApiError> gemini_chat(
    const ApiProfile& profile, const ProviderSettings& settings, std::string_view system_prompt,
    std::span<const ChatMessage> messages, ToolUse tools,
    const ProviderTransport& transport = default_provider_transport());

CompletionStream gemini_chat_stream(
    const ApiProfile& profile, const ProviderSettings& settings, std::string_view system_prompt,
    std::span<const ChatMessage> messages, ToolUse tools, CancelFlag cancel,
    const ProviderTransport& transport = default_provider_transport());

}  // namespace zelt::provider
