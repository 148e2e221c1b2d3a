#include "ai/discord_gateway/testing/scripted_gateway.hpp"

#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "base/channel.hpp"

namespace zelt::discord_gateway::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct SendText {
  std::string bytes;
  bool binary = false;
};
struct SendPing {
  std::string payload;
};
struct SendClose {
  std::uint16_t code = 1000;
};
struct Cut {};
using GatewayStep = std::variant<SendText, SendPing, SendClose, Cut>;

// What the test reaches of a connection, whatever its stream.
struct GatewayConnectionBase {
  virtual ~GatewayConnectionBase() = default;
  virtual void queue(GatewayStep step) = 0;
  virtual void close_socket() = 0;
  std::string target;
  base::Channel<GatewayFrame> frames;
};

// One accepted connection over `NextLayer` (a TCP stream, or TLS over one); every member but
// `frames` is touched only on the gateway's thread.
template <class NextLayer>
struct GatewayConnection : GatewayConnectionBase, std::enable_shared_from_this<GatewayConnection<NextLayer>> {
  template <class... Args>
  explicit GatewayConnection(Args&&... args) : ws(std::forward<Args>(args)...) {}

  websocket::stream<NextLayer> ws;
  beast::flat_buffer buffer;
  beast::http::request<beast::http::string_body> request;
  std::deque<GatewayStep> steps;
  bool stepping = false;
  bool over = false;

  std::shared_ptr<GatewayConnection> shared_from_this() {
    return std::enable_shared_from_this<GatewayConnection<NextLayer>>::shared_from_this();
  }
  void close_socket() override {
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
  }

  void read() {
    ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->over = true;
        self->frames.send(GatewayFrame{GatewayFrame::Kind::Closed, ec.message()});
        return;
      }
      if (self->ws.got_text())
        self->frames.send(GatewayFrame{GatewayFrame::Kind::Text, beast::buffers_to_string(self->buffer.data())});
      self->buffer.consume(self->buffer.size());
      self->read();
    });
  }

  void queue(GatewayStep step) override {
    steps.push_back(std::move(step));
    if (!stepping) next_step();
  }

  void next_step() {
    stepping = !steps.empty();
    if (!stepping) return;
    GatewayStep& step = steps.front();
    auto done = [self = shared_from_this()](beast::error_code, auto&&...) {
      self->steps.pop_front();
      self->next_step();
    };
    if (over) {
      steps.clear();
      stepping = false;
      return;
    }
    if (auto* text = std::get_if<SendText>(&step)) {
      ws.text(!text->binary);
      ws.async_write(asio::buffer(text->bytes), std::move(done));
    } else if (auto* ping = std::get_if<SendPing>(&step)) {
      ws.async_ping(websocket::ping_data(beast::string_view(ping->payload)), std::move(done));
    } else if (auto* close = std::get_if<SendClose>(&step)) {
      ws.async_close(websocket::close_reason(close->code), std::move(done));
    } else {
      beast::error_code ignored;
      beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
      beast::get_lowest_layer(ws).socket().close(ignored);
      over = true;
      steps.clear();
      stepping = false;
    }
  }
};

}  // namespace

struct ScriptedGateway::State {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
  std::unique_ptr<asio::ssl::context> tls;
  std::thread thread;
  mutable std::mutex mu;
  std::vector<std::shared_ptr<GatewayConnectionBase>> connections;  // guarded by mu, in accept order

  void accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      if (!tls) {
        upgrade(std::make_shared<GatewayConnection<beast::tcp_stream>>(std::move(socket)));
      } else {
        auto connection = std::make_shared<GatewayConnection<beast::ssl_stream<beast::tcp_stream>>>(std::move(socket), *tls);
        connection->ws.next_layer().async_handshake(asio::ssl::stream_base::server,
                                                    [this, connection](beast::error_code e) {
                                                      if (!e) upgrade(connection);
                                                    });
      }
      accept();
    });
  }

  // Reads the handshake request (for its target), then accepts the WebSocket.
  template <class Connection>
  void upgrade(std::shared_ptr<Connection> connection) {
      beast::http::async_read(connection->ws.next_layer(), connection->buffer, connection->request,
                              [this, connection](beast::error_code e, std::size_t) {
                                if (e) return;
                                connection->target = std::string(connection->request.target());
                                connection->ws.control_callback([c = connection.get()](websocket::frame_type kind,
                                                                                       beast::string_view payload) {
                                  if (kind == websocket::frame_type::pong)
                                    c->frames.send(GatewayFrame{GatewayFrame::Kind::Pong, std::string(payload)});
                                });
                                connection->ws.async_accept(connection->request, [this, connection](beast::error_code a) {
                                  if (a) return;
                                  connection->buffer.clear();
                                  {
                                    const std::lock_guard lock(mu);
                                    connections.push_back(connection);
                                  }
                                  connection->read();
                                });
                              });
  }

  std::shared_ptr<GatewayConnectionBase> at(std::size_t index) const {
    const std::lock_guard lock(mu);
    return index < connections.size() ? connections[index] : nullptr;
  }

  void queue(std::size_t index, GatewayStep step) {
    asio::post(io, [this, index, step = std::move(step)]() mutable {
      if (auto connection = at(index)) connection->queue(std::move(step));
    });
  }
};

ScriptedGateway::ScriptedGateway() : state_(std::make_shared<State>()) {
  state_->accept();
  state_->thread = std::thread([state = state_.get()] { state->io.run(); });
}

ScriptedGateway::ScriptedGateway(const GatewayTlsFiles& tls) : state_(std::make_shared<State>()) {
  state_->tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
  state_->tls->use_certificate_chain_file(tls.certificate_chain.string());
  state_->tls->use_private_key_file(tls.private_key.string(), asio::ssl::context::pem);
  state_->accept();
  state_->thread = std::thread([state = state_.get()] { state->io.run(); });
}

ScriptedGateway::~ScriptedGateway() {
  asio::post(state_->io, [state = state_.get()] {
    beast::error_code ignored;
    state->acceptor.close(ignored);
    const std::lock_guard lock(state->mu);
    for (const auto& connection : state->connections) connection->close_socket();
    state->io.stop();
  });
  state_->thread.join();
}

std::string ScriptedGateway::url() const {
  const std::string port = std::to_string(state_->acceptor.local_endpoint().port());
  return state_->tls ? "wss://localhost:" + port : "ws://127.0.0.1:" + port;
}

bool ScriptedGateway::wait_connections(std::size_t count, std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (connection_count() < count) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::size_t ScriptedGateway::connection_count() const {
  const std::lock_guard lock(state_->mu);
  return state_->connections.size();
}

std::string ScriptedGateway::handshake_target(std::size_t index) const {
  const auto connection = state_->at(index);
  return connection ? connection->target : std::string();
}

std::optional<GatewayFrame> ScriptedGateway::next_frame(std::size_t index, std::chrono::milliseconds limit) {
  const auto connection = state_->at(index);
  if (!connection) return std::nullopt;
  auto frame = connection->frames.receive_for(limit);
  if (!frame) return std::nullopt;
  return std::move(*frame);
}

void ScriptedGateway::send_text(std::size_t index, std::string text) { state_->queue(index, SendText{std::move(text)}); }
void ScriptedGateway::send_binary(std::size_t index, std::string bytes) {
  state_->queue(index, SendText{std::move(bytes), true});
}
void ScriptedGateway::send_ping(std::size_t index, std::string payload) {
  state_->queue(index, SendPing{std::move(payload)});
}
void ScriptedGateway::send_close(std::size_t index, std::uint16_t code) { state_->queue(index, SendClose{code}); }
void ScriptedGateway::cut(std::size_t index) { state_->queue(index, Cut{}); }

}  // namespace zelt::discord_gateway::testing
