// One IDE connection after its upgrade: the WebSocket handshake, the connection's own session
// (built off the network thread), "session.ready" as the first frame, the writer (outbound
// envelopes and keep-alive pings), the reading loop with its idle limit and the teardown. Beast
// and Asio stay in ws_connection.cpp.
#pragma once

#include <memory>
#include <string>

#include "agent/server/http_exchange.hpp"
#include "agent/server/ws/ide_route.hpp"

namespace zelt::server {

// The largest WebSocket message the IDE channel reads (32 MiB, the same bound as an HTTP request
// body, attachments included); a longer one ends the connection.
inline constexpr std::size_t kIdeMessageLimit = 33554432;

// Runs `connection` until its socket is gone. Network thread; returns at once.
void ws_connection_loop(std::unique_ptr<UpgradedConnection>&& connection, IdeRouteState state, std::string client,
                        std::string capabilities);

// Builds the connection record: a fresh session from the current configuration with its driver
// thread, the capability text split at commas (blanks trimmed, empty items dropped). Blocks
// (reads files, starts a thread): never on a network thread. The error is the driver's.
Result<std::shared_ptr<WsSession>> ws_session_new(std::string client, std::string_view capabilities);

// The state steps of one "state.push" that may block, in frame order on the connection's state
// worker: the snapshot file, the process-wide IDE capability list and `SyncIdeState` to the
// session (with `project_root` only when it names an existing folder).
void apply_state_push(WsSession& connection, const chat::AppStateSnapshot& snapshot);

}  // namespace zelt::server
