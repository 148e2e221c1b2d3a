// The listener's connections over plain TCP.
#include "agent/server/http_connection.hpp"

namespace zelt::server::listener_detail {

void start_plain_connection(HttpListener::Impl& owner, tcp::socket socket) {
  auto connection = std::make_shared<Connection<beast::tcp_stream>>(owner, std::move(socket));
  owner.add(connection);
  connection->start();
}

}  // namespace zelt::server::listener_detail
