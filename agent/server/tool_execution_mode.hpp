// Where the tools of an OpenAI-compatible gateway request run: "server" (on the agent) or
// "client" (the calling program runs them). One reading serves the gateway, the server's
// start-up summary and the configuration check.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelt::server {

// False for no text; otherwise whether the trimmed, ASCII-lower-cased text is "server".
bool is_server_mode_value(std::optional<std::string_view> value);

// "server" when `mode`, trimmed and ASCII-lower-cased, is "server"; "client" for anything else.
std::string normalize_tool_execution_mode(std::string_view mode);

}  // namespace zelt::server
