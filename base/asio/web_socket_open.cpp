// The WebSocket's opening handshakes, the server's and the client's, compiled once here for every
// WebSocket of the program: Beast's HTTP writer and reader make them as large to compile as all
// the frame operations together (web_socket.cpp), so they have a file of their own.
#include "base/asio/web_socket.hpp"

#include <utility>

#include "base/asio/web_socket_impl.hpp"

namespace zelt::asio {

void WebSocket::async_accept(const boost::beast::http::request<boost::beast::http::string_body>& request, Done done) {
  impl_->ws.async_accept(request, std::move(done));
}

void WebSocket::async_handshake(std::string_view host, std::string_view target, Done done) {
  impl_->ws.async_handshake(boost::beast::string_view(host.data(), host.size()),
                            boost::beast::string_view(target.data(), target.size()), std::move(done));
}

}  // namespace zelt::asio
