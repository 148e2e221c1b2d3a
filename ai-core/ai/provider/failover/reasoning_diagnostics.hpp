// Diagnostics for requests that a provider refused over their reasoning texts: the shape of the
// outgoing messages in the log and a copy of the request body under the data directory.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zelt::provider {

// Acts only when the lower-cased `error_text` mentions "reasoning": logs the messages' shape, then
// saves the body (compact JSON, secrets masked by the secret guard, at most 400000 bytes) as
// "reasoning_400_{%Y%m%d-%H%M%S}.json" in the data directory's "ai/debug" folder, readable by the
// owner only, and logs where (or why not). Never fails towards the caller.
void log_reasoning_diagnostics(const nlohmann::json& body, std::string_view error_text);

// "#{i} {role} tools={n} reasoning={mark} content={mark}; " per message, or "(messages 不是数组)".
std::string describe_outbound_messages(const nlohmann::json& messages);

}  // namespace zelt::provider
