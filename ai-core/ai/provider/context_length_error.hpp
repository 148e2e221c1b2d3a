// Recognises a provider's report that the prompt did not fit the model's context window, in the
// many wordings providers use.
#pragma once

#include <string_view>

#include "ai/provider_error/api_error.hpp"

namespace zelt::provider {

// True when the Unicode lower-cased `text` contains one of the known context-length phrases
// ("maximum context length", "context_length_exceeded", "prompt is too long", "上下文", ...).
// Pure.
bool is_context_length_error(std::string_view text);

// True when a failed model request failed because the prompt did not fit the window: never when
// the lower-cased display text names the output limit ("max_output_tokens", "输出上限", ...);
// else for the context-length kind, a display text `is_context_length_error` recognises, or one
// naming empty candidates ("空候选") or "prompttokens". Pure.
bool is_context_overflow_error(const ApiError& error);

}  // namespace zelt::provider
