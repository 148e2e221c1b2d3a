// Who may use the remote HTTP surface and the web chat: the address lists of the configuration.
// (The per-source request budget is the runtime's: session::check_remote_rate_limit.) Any thread.
#pragma once

#include <string_view>

#include "ai/config/ai_config.hpp"

namespace zelt::remote {

// Whether `source` (an address as text) passes the configuration's `blocked_ips` and
// `allowed_ips`: comma-separated, entries trimmed, an entry matching when it is not empty and the
// source begins with it. A blocked match refuses; an empty allow list admits; otherwise a match
// of the allow list is needed.
bool source_ip_allowed(std::string_view source, const config::AiConfig& config);
// The same with the current configuration.
bool source_ip_allowed(std::string_view source);

}  // namespace zelt::remote
