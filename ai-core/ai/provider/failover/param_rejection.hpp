// Recognises a provider's refusal of an optional request parameter, on which the clients' one-shot
// compatibility retries are built: a request whose thinking parameters were refused is sent once
// more without them, one whose streaming was refused once more without streaming. Pure.
#pragma once

#include <cstdint>
#include <string_view>

namespace zelt::provider {

// True for status 400 when the lower-cased body names a thinking parameter ("reasoning_effort",
// "thinkingconfig", "thinking_config", "\"thinking\"" with its quotes, "thinkingbudget",
// "thinkinglevel", "thinking_level", "thinking_budget") and also a rejection word ("unknown",
// "unsupported", "unrecognized", "not support", "invalid"); also when it refuses an assistant turn
// for its thinking block (one missing before the tool calls, or one signed by another service).
bool is_thinking_param_rejected(std::uint16_t status, std::string_view body);

// True for status 400, 404, 405 or 422 when the lower-cased body names "stream_options" and holds
// a rejection word (those of the streaming test, "not permitted", "extra inputs",
// "extra_forbidden"). The stream workers then drop only `stream_options` and keep streaming.
bool is_stream_options_rejected(std::uint16_t status, std::string_view body);

// True for status 400, 404, 405 or 422 when the lower-cased body holds a word (a maximal run of
// ASCII letters and digits) that begins with "stream" or is "sse", and also one of "not support",
// "unsupported", "unrecognized", "unknown", "invalid", "not allowed", "does not support".
bool is_stream_param_rejected(std::uint16_t status, std::string_view body);

}  // namespace zelt::provider
