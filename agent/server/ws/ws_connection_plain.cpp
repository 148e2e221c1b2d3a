// The IDE connection over plain TCP.
#include "agent/server/ws/ws_connection_stream.hpp"

namespace zelt::server::ws_detail {

void start_plain_connection(UpgradedConnection& upgraded, IdeRouteState state, std::string client,
                            std::string capabilities) {
  auto loop = std::make_shared<WsConnection<PlainStream>>(upgraded, std::move(state), std::move(client), std::move(capabilities));
  loop->start(upgraded.set_closer);
}

}  // namespace zelt::server::ws_detail
