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
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include "base/asio/any_stream.hpp"
#include "base/asio/erased_handler.hpp"
#include "base/asio/web_socket.hpp"
#include "base/channel.hpp"

namespace zelt::discord_gateway::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using zelt::asio::Done;
using zelt::asio::DoneBytes;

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

// One accepted connection over its stream (TCP, or TLS over it); every member but `frames` is
// touched only on the gateway's thread.
struct GatewayConnection : std::enable_shared_from_this<GatewayConnection> {
  explicit GatewayConnection(zelt::asio::AnyStream stream) : ws(std::move(stream)) {}

  zelt::asio::WebSocket ws;
  beast::flat_buffer buffer;
  beast::http::request<beast::http::string_body> request;
  std::string target;
  base::Channel<GatewayFrame> frames;
  std::deque<GatewayStep> steps;
  bool stepping = false;
  bool over = false;

  void close_socket() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
  }

  void read() {
    ws.async_read(buffer, DoneBytes([self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->over = true;
        self->frames.send(GatewayFrame{GatewayFrame::Kind::Closed, ec.message()});
        return;
      }
      if (self->ws.got_text())
        self->frames.send(GatewayFrame{GatewayFrame::Kind::Text, beast::buffers_to_string(self->buffer.data())});
      self->buffer.consume(self->buffer.size());
      self->read();
    }));
  }

  void queue(GatewayStep step) {
    steps.push_back(std::move(step));
    if (!stepping) next_step();
  }

  void step_done() {
    steps.pop_front();
    next_step();
  }

  void next_step() {
    stepping = !steps.empty();
    if (!stepping) return;
    GatewayStep& step = steps.front();
    if (over) {
      steps.clear();
      stepping = false;
      return;
    }
    if (auto* text = std::get_if<SendText>(&step)) {
      ws.text(!text->binary);
      ws.async_write(asio::buffer(text->bytes),
                     DoneBytes([self = shared_from_this()](beast::error_code, std::size_t) { self->step_done(); }));
    } else if (auto* ping = std::get_if<SendPing>(&step)) {
      ws.async_ping(websocket::ping_data(beast::string_view(ping->payload)),
                    Done([self = shared_from_this()](beast::error_code) { self->step_done(); }));
    } else if (auto* close = std::get_if<SendClose>(&step)) {
      ws.async_close(websocket::close_reason(close->code),
                     Done([self = shared_from_this()](beast::error_code) { self->step_done(); }));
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
  std::vector<std::shared_ptr<GatewayConnection>> connections;  // guarded by mu, in accept order

  void accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      if (!tls) {
        upgrade(std::make_shared<GatewayConnection>(zelt::asio::plain_stream(beast::tcp_stream(std::move(socket)))));
      } else {
        auto connection =
            std::make_shared<GatewayConnection>(zelt::asio::tls_stream(beast::tcp_stream(std::move(socket)), *tls));
        connection->ws.next_layer().async_handshake(Done([this, connection](beast::error_code e) {
          if (!e) upgrade(connection);
        }));
      }
      accept();
    });
  }

  // Reads the handshake request (for its target), then accepts the WebSocket.
  void upgrade(std::shared_ptr<GatewayConnection> connection) {
    beast::http::async_read(
        connection->ws.next_layer(), connection->buffer, connection->request,
        DoneBytes([this, connection](beast::error_code e, std::size_t) {
          if (e) return;
          connection->target = std::string(connection->request.target());
          connection->ws.control_callback([c = connection.get()](zelt::asio::ControlFrame kind, std::string_view payload) {
            if (kind == zelt::asio::ControlFrame::Pong)
              c->frames.send(GatewayFrame{GatewayFrame::Kind::Pong, std::string(payload)});
          });
          connection->ws.async_accept(connection->request, Done([this, connection](beast::error_code a) {
            if (a) return;
            connection->buffer.clear();
            {
              const std::lock_guard lock(mu);
              connections.push_back(connection);
            }
            connection->read();
          }));
        }));
  }

  std::shared_ptr<GatewayConnection> at(std::size_t index) const {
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
