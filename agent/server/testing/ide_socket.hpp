// The Beast side of the IDE channel's test client: the WebSocket over one kind of stream. Included
// only by the library's .cpp files, each of which compiles the connection over one stream.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "agent/server/testing/ide_test_client.hpp"

namespace zelt::server::testing {

class IdeClient::Socket {
 public:
  virtual ~Socket() = default;
  virtual int connect(std::uint16_t port, const std::string& target,
                      const std::vector<std::pair<std::string, std::string>>& headers) = 0;
  // The next frame's bytes; none when none came within the limit or the socket closed.
  virtual std::optional<std::string> read() = 0;
  virtual void send(const std::string& text, bool binary) = 0;
  virtual void ping(std::string_view payload) = 0;
  virtual void close() = 0;

  std::vector<std::string> pongs;
  int pings = 0;
};

namespace ide_socket {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// The connection over `NextLayer` (a TCP socket, or TLS over one).
template <class NextLayer>
class WebSocketOver final : public IdeClient::Socket {
 public:
  static constexpr bool kTls = !std::is_same_v<NextLayer, tcp::socket>;

  WebSocketOver() requires(!kTls) : ws_(ioc_) {}
  // Over TLS, trusting the authority in `ca_file`.
  explicit WebSocketOver(const std::string& ca_file) requires(kTls)
      : tls_(asio::ssl::context::tls_client), ws_(ioc_, tls_) {
    tls_.load_verify_file(ca_file);
    ws_.next_layer().set_verify_mode(asio::ssl::verify_peer);
  }

  int connect(std::uint16_t port, const std::string& target,
              const std::vector<std::pair<std::string, std::string>>& headers) override {
    tcp::resolver resolver(ioc_);
    asio::connect(beast::get_lowest_layer(ws_), resolver.resolve("127.0.0.1", std::to_string(port)));
    if constexpr (kTls) {
      beast::error_code tls_ec;
      ws_.next_layer().handshake(asio::ssl::stream_base::client, tls_ec);
      if (tls_ec) return 0;
    }
    ws_.set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
      for (const auto& [name, value] : headers) request.set(name, value);
    }));
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      if (kind == websocket::frame_type::pong) pongs.emplace_back(payload);
      if (kind == websocket::frame_type::ping) ++pings;
    });
    websocket::response_type response;
    beast::error_code ec;
    ws_.handshake(response, "127.0.0.1:" + std::to_string(port), target, ec);
    return response.result_int();
  }

  std::optional<std::string> read() override {
    beast::flat_buffer buffer;
    beast::error_code result = asio::error::timed_out;
    ws_.async_read(buffer, [&result](beast::error_code ec, std::size_t) { result = ec; });
    ioc_.restart();
    ioc_.run_for(10s);
    if (result) return std::nullopt;
    return beast::buffers_to_string(buffer.data());
  }

  void send(const std::string& text, bool binary) override {
    ws_.binary(binary);
    ws_.write(asio::buffer(text));
  }
  void ping(std::string_view payload) override { ws_.ping(websocket::ping_data(payload.data(), payload.size())); }
  void close() override {
    beast::error_code ec;
    ws_.close(websocket::close_code::normal, ec);
  }

 private:
  asio::io_context ioc_;
  asio::ssl::context tls_{asio::ssl::context::tls_client};
  websocket::stream<NextLayer> ws_;
};

}  // namespace ide_socket
}  // namespace zelt::server::testing
