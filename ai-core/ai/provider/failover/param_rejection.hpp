// Recognises a provider's refusal of an optional request parameter, on which the clients' one-shot
// compatibility retries are built: a request whose thinking parameters were refused is sent once
// more without them, one whose streaming was refused once more without streaming. Pure.
#pragma once

#include <cstdint>
#include <string_view>

namespace zelt::provider {

// True for status 400 when the lower-cased body names a thinking parameter ("reasoning_effort",
// "thinkingconfig", "thinking_config", "\"thinking\"" with its quotes, "thinkingbudget",
// "thinkinglevel") and also a rejection word ("unknown", "unsupported", "unrecognized",
// "not support", "invalid").
bool is_thinking_param_rejected(std::uint16_t status, std::string_view body);

// True for status 400, 404, 405 or 422 when the lower-cased body holds a word (a maximal run of
// ASCII letters and digits) that begins with "stream" or is "sse", and also one of "not support",
// "unsupported", "unrecognized", "unknown", "invalid", "not allowed", "does not support".
bool is_stream_param_rejected(std::uint16_t status, std::string_view body);

}  // namespace zelt::provider
