// What the IDE connection does apart from the socket, compiled once for both kinds of stream (no
// Beast here): its console lines, the queue of "state.push" snapshots, the dispatch of one text
// frame, and the start that the Beast file defines.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "agent/server/ws/ws_connection.hpp"
#include "base/channel.hpp"
#include "log/console.hpp"

namespace zelt::server {
struct UpgradedConnection;
}

namespace zelt::server::ws_detail {

// A console line of the IDE channel.
void ws_log(log::ConsoleLevel level, std::string_view message);

// The snapshots of "state.push" frames in arrival order, applied by one thread of the connection
// so that the network thread never waits for the file or the file system.
using StatePushes = base::Channel<chat::AppStateSnapshot>;

// One text frame of an open connection, applied at once; nothing here waits.
void dispatch_ide_frame(const std::string& text, IdeRouteState& state, const std::shared_ptr<WsSession>& connection,
                        StatePushes& pushes);

// Starts one connection over the stream of `upgraded` (ws_connection_stream.cpp).
void start_connection(UpgradedConnection& upgraded, IdeRouteState state, std::string client, std::string capabilities);

}  // namespace zelt::server::ws_detail
