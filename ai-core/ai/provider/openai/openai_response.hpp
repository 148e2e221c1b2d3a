// Reading a whole chat-completions reply into a `CompletionResult`.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "ai/provider_error/api_error.hpp"
#include "ai/provider/call_model.hpp"

namespace zelt::provider {

// Parses a reply body. Not JSON: `Parse` with the parser's message. A member `error` (whatever
// its value): `Other` with "{code}: {message}" ("未知错误" when there is no message text). No
// choices[0].message: `Parse`. Otherwise the text (absent when not a text; an empty one logs a
// warning with the reply's shape), the reasoning text (when not empty), the tool calls (none when
// any of them is malformed; nameless ones dropped), the usage and the finish reason ("stop" when
// missing).
std::expected<CompletionResult, ApiError> openai_parse_response(std::string_view body);

// Removes the tool calls whose function name is empty.
void drop_nameless_tool_calls(std::vector<ToolCall>& tool_calls);

// At most the first 300 characters of a provider body, for log lines that show it.
std::string_view body_excerpt(std::string_view body);

}  // namespace zelt::provider
