// The TLS connection of the IDE test client, compiled apart from the plain one: each is a
// Beast WebSocket over its own stream.
#include "agent/server/testing/ide_socket.hpp"

namespace zelt::server::testing {

IdeTlsClient::IdeTlsClient(const std::string& ca_file)
    : IdeClient(std::make_unique<ide_socket::WebSocketOver<ide_socket::asio::ssl::stream<ide_socket::tcp::socket>>>(ca_file)) {}

}  // namespace zelt::server::testing
