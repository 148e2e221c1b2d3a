// Test helper: a WebSocket client of the IDE channel (Beast), for the server's tests and the
// whole-program tests. Every operation runs the client's own loop for a bounded time.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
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
#include <nlohmann/json.hpp>

namespace zelt::server::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// One connection over `NextLayer` (a TCP socket, or TLS over one); pongs and pings it receives
// are recorded as they pass during reads.
template <class NextLayer>
class BasicIdeClient {
 public:
  static constexpr bool kTls = !std::is_same_v<NextLayer, tcp::socket>;

  BasicIdeClient() requires(!kTls) : ws_(ioc_) {}
  // Over TLS, trusting the authority in `ca_file`.
  explicit BasicIdeClient(const std::string& ca_file) requires(kTls)
      : tls_(asio::ssl::context::tls_client), ws_(ioc_, tls_) {
    tls_.load_verify_file(ca_file);
    ws_.next_layer().set_verify_mode(asio::ssl::verify_peer);
  }

  // The handshake's status: 101 when upgraded, else the server's refusal (0: no TLS session).
  int connect(std::uint16_t port, const std::string& target, std::vector<std::pair<std::string, std::string>> headers = {}) {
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

  // Frames up to and including the first of `type`; all that came when it never does.
  std::vector<nlohmann::json> read_until(std::string_view type) {
    std::vector<nlohmann::json> frames;
    while (true) {
      nlohmann::json frame = read();
      if (frame.is_null()) return frames;
      frames.push_back(frame);
      if (frame["type"] == type) return frames;
    }
  }

  void send(const std::string& text, bool binary = false) {
    ws_.binary(binary);
    ws_.write(asio::buffer(text));
  }
  void ping(std::string_view payload) { ws_.ping(websocket::ping_data(payload.data(), payload.size())); }
  void close() {
    beast::error_code ec;
    ws_.close(websocket::close_code::normal, ec);
  }

  const std::vector<std::string>& pongs() const { return pongs_; }
  int pings() const { return pings_; }
  // Whether a read found the connection ended (or nothing within its limit).
  bool closed() const { return closed_; }

 private:
  asio::io_context ioc_;
  asio::ssl::context tls_{asio::ssl::context::tls_client};
  websocket::stream<NextLayer> ws_;
  std::vector<std::string> pongs_;
  int pings_ = 0;
  bool closed_ = false;
};

// The editor state of an IDE with `project` open and the capability words `capabilities`, as a
// "state.push" frame carries it.
inline nlohmann::json ide_state(const std::filesystem::path& project, const nlohmann::json& capabilities) {
  using nlohmann::json;
  return {{"active_tab", 0},        {"tab_count", 0},          {"tabs", json::array()},
          {"project_root", project.string()}, {"open_project_roots", {project.string()}},
          {"word_wrap", false},      {"show_console", false},   {"show_database", false},
          {"show_ai_panel", true},   {"recent_files", json::array()}, {"capabilities", capabilities},
          {"has_agent_md", false}};
}

using IdeClient = BasicIdeClient<tcp::socket>;
using IdeTlsClient = BasicIdeClient<asio::ssl::stream<tcp::socket>>;

}  // namespace zelt::server::testing
