// The agent's side of the desktop panel's control port: the shared token in `panel.ipc.token`
// (mode 0600) and the one request, "quit <token>\n", to 127.0.0.1:19878. Blocks the caller.
#pragma once

#include <cstdint>
#include <string>

namespace zelt::core {

inline constexpr std::uint16_t kPanelControlPort = 19878;

// The token of `panel.ipc.token`, trimmed; when the file is missing, unreadable or blank, a new
// one (a version-4 UUID as 32 lower-case hexadecimal digits) is written there (failures ignored)
// and given.
std::string read_panel_ipc_token();

// Connects to 127.0.0.1:`port` (2 s), sends "quit <token>\n" (2 s write limit) and closes. True
// when the whole line went out; false when nothing listens (no token file is read or made then).
bool request_panel_quit(std::uint16_t port = kPanelControlPort);

}  // namespace zelt::core
