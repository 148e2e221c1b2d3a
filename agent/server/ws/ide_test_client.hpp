// Test helper: a WebSocket client of the IDE channel (Beast), for the server's tests and the
// whole-program tests. Every operation runs the client's own loop for a bounded time.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

namespace zelt::server::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// One connection; pongs and pings it receives are recorded as they pass during reads.
class IdeClient {
 public:
  // The handshake's status: 101 when upgraded, else the server's refusal.
  int connect(std::uint16_t port, const std::string& target, std::vector<std::pair<std::string, std::string>> headers = {}) {
    tcp::resolver resolver(ioc_);
    asio::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
    ws_.set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
      for (const auto& [name, value] : headers) request.set(name, value);
    }));
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      if (kind == websocket::frame_type::pong) pongs_.emplace_back(payload);
      if (kind == websocket::frame_type::ping) ++pings_;
    });
    websocket::response_type response;
    beast::error_code ec;
    ws_.handshake(response, "127.0.0.1:" + std::to_string(port), target, ec);
    return response.result_int();
  }

  // The next text frame as JSON; null when none came within the limit or the socket closed.
  nlohmann::json read() {
    beast::flat_buffer buffer;
    beast::error_code result = asio::error::timed_out;
    ws_.async_read(buffer, [&result](beast::error_code ec, std::size_t) { result = ec; });
    ioc_.restart();
    ioc_.run_for(10s);
    if (result) {
      closed_ = true;
      return nullptr;
    }
    return nlohmann::json::parse(beast::buffers_to_string(buffer.data()));
  }

  void send(const std::string& text, bool binary = false) {
    ws_.binary(binary);
    ws_.write(asio::buffer(text));
  }
  void ping(std::string_view payload) { ws_.ping(websocket::ping_data(payload.data(), payload.size())); }
  void close() { ws_.close(websocket::close_code::normal); }

  const std::vector<std::string>& pongs() const { return pongs_; }
  int pings() const { return pings_; }
  // Whether a read found the connection ended (or nothing within its limit).
  bool closed() const { return closed_; }

 private:
  asio::io_context ioc_;
  websocket::stream<tcp::socket> ws_{ioc_};
  std::vector<std::string> pongs_;
  int pings_ = 0;
  bool closed_ = false;
};

}  // namespace zelt::server::testing
