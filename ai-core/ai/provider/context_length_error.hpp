// Recognises a provider's report that the prompt did not fit the model's context window, in the
// many wordings providers use.
#pragma once

#include <string_view>

namespace zelt::provider {

// True when the Unicode lower-cased `text` contains one of the known context-length phrases
// ("maximum context length", "context_length_exceeded", "prompt is too long", "上下文", ...).
// Pure.
bool is_context_length_error(std::string_view text);

}  // namespace zelt::provider
