#include "ai/discord_gateway/gateway_session.hpp"

#include <atomic>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/error.hpp>
#include <nlohmann/json.hpp>

#include "ai/discord_gateway/discord_runtime_loop.hpp"
#include "ai/discord_gateway/gateway_payloads.hpp"
#include "ai/remote/platform_endpoints.hpp"
#include "base/asio/any_stream.hpp"
#include "base/asio/erased_handler.hpp"
#include "base/asio/web_socket.hpp"
#include "base/http/url_parts.hpp"
#include "log/log.hpp"

namespace zelt::discord_gateway {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using zelt::asio::Done;
using zelt::asio::DoneBytes;

// Where a session connects: the host and port to resolve and the handshake's target.
struct GatewayEndpoint {
  std::string host;
  std::string port;
  std::string host_header;  // the host, with ":{port}" when the address named one
  std::string target;       // path and query
};

std::string connect_failure(std::string_view why) { return std::string(kGatewayConnectFailed) + std::string(why); }

// One session over a plain TCP stream ("ws") or TLS over one ("wss"), both through the program's
// WebSocket (base/asio/web_socket.hpp). The resolver, the stream and the timer are made on the
// session's strand, so every handler runs there and the state needs no lock; its sends go out one
// at a time from one queue, which is the lock on the sending half that IDENTIFY, heartbeats and
// pongs take.
class GatewaySession : public std::enable_shared_from_this<GatewaySession> {
 public:
  using Strand = asio::strand<asio::io_context::executor_type>;

  // `tls` is the client context of a "wss" session, none for "ws".
  GatewaySession(DiscordRuntime::Loop& loop, GatewayEndpoint endpoint, std::string token,
                 const GatewaySessionOptions& options, asio::ssl::context* tls)
      : strand_(asio::make_strand(loop.io)),
        resolver_(strand_),
        ws_(tls ? zelt::asio::tls_stream(beast::tcp_stream(strand_), *tls)
                : zelt::asio::plain_stream(beast::tcp_stream(strand_))),
        timer_(strand_),
        endpoint_(std::move(endpoint)),
        token_(std::move(token)),
        options_(options) {}

  std::future<std::string> start() {
    std::future<std::string> ended = done_.get_future();
    asio::post(strand_, [self = shared_from_this()] { self->resolve(); });
    return ended;
  }

  // Keeps `owner` (what the stream was made with) alive as long as the session.
  void keep_alive(std::shared_ptr<void> owner) { keep_alive_ = std::move(owner); }

 private:
  struct Outgoing {
    enum class Kind { Heartbeat, Identify, Pong };
    Kind kind;
    std::string bytes;
  };

  void finish(std::string why) {
    if (ended_) return;
    ended_ = true;
    beast::error_code ignored;
    timer_.cancel();
    beast::get_lowest_layer(ws_).socket().close(ignored);
    done_.set_value(std::move(why));
  }

  void resolve() {
    resolver_.async_resolve(endpoint_.host, endpoint_.port,
                            [self = shared_from_this()](beast::error_code ec, asio::ip::tcp::resolver::results_type found) {
                              self->connect(ec, std::move(found));
                            });
  }

  void connect(beast::error_code ec, asio::ip::tcp::resolver::results_type found) {
    if (ended_) return;
    if (ec || found.empty()) return finish(connect_failure("could not resolve to any address"));
    beast::get_lowest_layer(ws_).async_connect(
        found, [self = shared_from_this()](beast::error_code e, const asio::ip::tcp::endpoint&) {
          if (self->ended_) return;
          if (e) return self->finish(connect_failure(e.message()));
          self->after_connect();
        });
  }

  // A TLS stream first names the host and verifies the gateway's certificate against it (and the
  // system's roots) in the TLS handshake.
  void after_connect() {
    zelt::asio::AnyStream& stream = ws_.next_layer();
    if (!stream.tls()) return upgrade({});
    const bool started =
        stream.client_handshake(endpoint_.host, Done([self = shared_from_this()](beast::error_code ec) { self->upgrade(ec); }));
    if (!started) finish(connect_failure("TLS server name refused"));
  }

  // Continues after the stream's own connection steps (the TLS handshake), or ends the session.
  void upgrade(beast::error_code ec) {
    if (ended_) return;
    if (ec) return finish(connect_failure(ec.message()));
    ws_.control_callback([this](zelt::asio::ControlFrame kind, std::string_view payload) {
      if (kind != zelt::asio::ControlFrame::Ping) return;
      // Beast answers the ping itself as well; the session sends its own pong after the read step.
      asio::post(strand_, [self = shared_from_this(), bytes = std::string(payload)]() mutable {
        self->send(Outgoing{Outgoing::Kind::Pong, std::move(bytes)});
      });
    });
    ws_.async_handshake(endpoint_.host_header, endpoint_.target,
                        Done([self = shared_from_this()](beast::error_code e) { self->opened(e); }));
  }

  void opened(beast::error_code ec) {
    if (ended_) return;
    if (ec) return finish(connect_failure(ec.message()));
    last_sequence_.store(0);
    arm_heartbeat(kDefaultHeartbeatPeriod);
    read();
  }

  void read() {
    ws_.async_read(buffer_, DoneBytes([self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); }));
  }

  void on_read(beast::error_code ec) {
    if (ended_) return;
    if (ec == websocket::error::closed) return finish(std::string(kGatewayClosed));
    if (ec == asio::error::eof) return finish(std::string(kGatewayStreamEnded));
    if (ec) return finish(ec.message());
    const bool text = ws_.got_text();
    std::string bytes = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    if (text) on_text(bytes);  // binary frames are ignored
    if (!ended_) read();
  }

  void on_text(const std::string& bytes) {
    nlohmann::json payload;
    try {
      payload = nlohmann::json::parse(bytes);
    } catch (const nlohmann::json::exception& e) {
      return finish(e.what());
    }
    const GatewayPayloadAction action = read_gateway_payload(payload);
    if (action.sequence) last_sequence_.exchange(*action.sequence);
    switch (action.kind) {
      case GatewayPayloadAction::Kind::MessageCreated:
        if (options_.start_message_task) options_.start_message_task(token_, action.message);
        break;
      case GatewayPayloadAction::Kind::Reconnect:
        finish(std::string(kGatewayReconnectAsked));
        break;
      case GatewayPayloadAction::Kind::Hello:
        arm_heartbeat(action.period);
        send(Outgoing{Outgoing::Kind::Identify, identify_frame(token_)});
        break;
      case GatewayPayloadAction::Kind::Ignore:
        break;
    }
  }

  // A new heartbeat timer of `period`: its first tick, due at once, is consumed, so the first
  // heartbeat goes out one full period later. A tick of a replaced timer does nothing.
  void arm_heartbeat(std::chrono::milliseconds period) {
    ++heartbeat_generation_;
    heartbeat_wait_ = options_.heartbeat_wait ? options_.heartbeat_wait(period) : std::chrono::nanoseconds(period);
    timer_.expires_after(heartbeat_wait_);
    wait_heartbeat();
  }

  void wait_heartbeat() {
    timer_.async_wait([self = shared_from_this(), generation = heartbeat_generation_](beast::error_code ec) {
      if (ec || self->ended_ || generation != self->heartbeat_generation_) return;
      self->send(Outgoing{Outgoing::Kind::Heartbeat, heartbeat_frame(self->last_sequence_.load())});
      self->timer_.expires_at(self->timer_.expiry() + self->heartbeat_wait_);
      self->wait_heartbeat();
    });
  }

  void send(Outgoing frame) {
    if (ended_) return;
    outgoing_.push_back(std::move(frame));
    if (!writing_) write_next();
  }

  void write_next() {
    writing_ = !outgoing_.empty() && !ended_;
    if (!writing_) return;
    Outgoing& frame = outgoing_.front();
    if (frame.kind == Outgoing::Kind::Pong) {
      ws_.async_pong(websocket::ping_data(beast::string_view(frame.bytes).substr(0, websocket::ping_data::static_capacity)),
                     Done([self = shared_from_this()](beast::error_code ec) { self->written(ec); }));
    } else {
      ws_.text(true);
      ws_.async_write(asio::buffer(frame.bytes),
                      DoneBytes([self = shared_from_this()](beast::error_code ec, std::size_t) { self->written(ec); }));
    }
  }

  void written(beast::error_code ec) {
    if (ended_) return;
    if (ec) return finish(ec.message());
    const bool identified = outgoing_.front().kind == Outgoing::Kind::Identify;
    outgoing_.pop_front();
    if (identified) log::info("discord", kGatewayIdentifySent);
    write_next();
  }

  std::shared_ptr<void> keep_alive_;
  Strand strand_;
  asio::ip::tcp::resolver resolver_;
  zelt::asio::WebSocket ws_;
  asio::steady_timer timer_;
  GatewayEndpoint endpoint_;
  std::string token_;
  GatewaySessionOptions options_;
  std::promise<std::string> done_;
  bool ended_ = false;
  beast::flat_buffer buffer_;
  // Written by the receive path, read by the heartbeat: whole values only.
  std::atomic<std::uint64_t> last_sequence_{0};
  std::uint64_t heartbeat_generation_ = 0;
  std::chrono::nanoseconds heartbeat_wait_{0};
  std::deque<Outgoing> outgoing_;
  bool writing_ = false;
};

// One session, to its end. A "wss" session trusts the system's root certificates (OpenSSL's
// default paths).
std::string run_gateway_session(DiscordRuntime::Loop& loop, GatewayEndpoint endpoint, std::string token,
                                const GatewaySessionOptions& options, bool tls) {
  std::shared_ptr<asio::ssl::context> context;
  if (tls) {
    context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    boost::system::error_code ec;
    context->set_default_verify_paths(ec);
    if (ec) return connect_failure("no native root CA certificates found (errors: " + ec.message() + ")");
    context->set_verify_mode(asio::ssl::verify_peer);
  }
  auto session = std::make_shared<GatewaySession>(loop, std::move(endpoint), std::move(token), options, context.get());
  if (context) session->keep_alive(context);  // the stream's last handlers may run after this returns
  std::future<std::string> ended = session->start();
  session.reset();
  return ended.get();
}

}  // namespace

std::string discord_gateway_url() {
  return remote::platform_endpoint(remote::PlatformEndpoint::DiscordGateway) + std::string(kGatewayPathAndQuery);
}

std::string run_discord_gateway(DiscordRuntime& runtime, std::string_view bot_token,
                                const GatewaySessionOptions& options) {
  const std::string url = options.url.empty() ? discord_gateway_url() : options.url;
  auto parts = http::parse_absolute_url(url);
  if (!parts) return connect_failure(parts.error().message);
  const bool tls = parts->scheme == "wss";
  if (!tls && parts->scheme != "ws") return connect_failure("unsupported scheme " + parts->scheme);
  GatewayEndpoint endpoint;
  endpoint.host = parts->host;
  // A bracketed IPv6 literal is resolved without its brackets.
  if (endpoint.host.size() > 2 && endpoint.host.front() == '[' && endpoint.host.back() == ']')
    endpoint.host = endpoint.host.substr(1, endpoint.host.size() - 2);
  endpoint.port = parts->port.value_or(tls ? "443" : "80");
  endpoint.host_header = parts->port ? parts->host + ":" + *parts->port : parts->host;
  endpoint.target = parts->path.empty() ? "/" : parts->path;
  if (parts->query) endpoint.target += "?" + *parts->query;
  return run_gateway_session(runtime.loop(), std::move(endpoint), std::string(bot_token), options, tls);
}

}  // namespace zelt::discord_gateway
