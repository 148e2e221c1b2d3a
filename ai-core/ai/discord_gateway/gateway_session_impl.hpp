// The gateway session over one stream type (a TCP stream, or TLS over one), compiled once per
// type in gateway_session_plain.cpp and gateway_session_tls.cpp. All of a session's handlers run
// on its strand, so its state needs no lock; its sends go out one at a time from one queue, which
// is the lock on the sending half that IDENTIFY, heartbeats and pongs take. Beast and Asio: .cpp
// files only.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <nlohmann/json.hpp>

#include "ai/discord_gateway/discord_runtime_loop.hpp"
#include "ai/discord_gateway/gateway_payloads.hpp"
#include "ai/discord_gateway/gateway_session.hpp"
#include "log/log.hpp"

namespace zelt::discord_gateway {

// Where a session connects: the host and port to resolve and the handshake's target.
struct GatewayEndpoint {
  std::string host;
  std::string port;
  std::string host_header;  // the host, with ":{port}" when the address named one
  std::string target;       // path and query
};

namespace detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

inline std::string connect_failure(std::string_view why) { return std::string(kGatewayConnectFailed) + std::string(why); }

// The part a stream type adds: for TLS the handshake after the TCP connection.
template <class NextLayer>
struct GatewayStreamSteps;

template <class NextLayer>
class GatewaySession : public std::enable_shared_from_this<GatewaySession<NextLayer>> {
 public:
  using Steps = GatewayStreamSteps<NextLayer>;
  using Strand = asio::strand<asio::io_context::executor_type>;

  GatewaySession(DiscordRuntime::Loop& loop, GatewayEndpoint endpoint, std::string token,
                 const GatewaySessionOptions& options, typename Steps::Context& context)
      : strand_(asio::make_strand(loop.io)),
        resolver_(strand_),
        ws_(Steps::make_stream(strand_, context)),
        timer_(strand_),
        endpoint_(std::move(endpoint)),
        token_(std::move(token)),
        options_(options) {}

  std::future<std::string> start() {
    std::future<std::string> ended = done_.get_future();
    asio::post(strand_, [self = this->shared_from_this()] { self->resolve(); });
    return ended;
  }

  // Continues after the stream's own connection steps (the TLS handshake), or ends the session.
  void upgrade(beast::error_code ec) {
    if (ended_) return;
    if (ec) return finish(connect_failure(ec.message()));
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      if (kind != websocket::frame_type::ping) return;
      // Beast answers the ping itself as well; the session sends its own pong after the read step.
      asio::post(strand_, [self = this->shared_from_this(), bytes = std::string(payload)]() mutable {
        self->send(Outgoing{Outgoing::Kind::Pong, std::move(bytes)});
      });
    });
    ws_.async_handshake(endpoint_.host_header, endpoint_.target,
                        asio::bind_executor(strand_, [self = this->shared_from_this()](beast::error_code e) {
                          self->opened(e);
                        }));
  }

  // Keeps `owner` (what the stream was made with) alive as long as the session.
  void keep_alive(std::shared_ptr<void> owner) { keep_alive_ = std::move(owner); }
  websocket::stream<NextLayer>& stream() { return ws_; }
  const GatewayEndpoint& endpoint() const { return endpoint_; }
  bool ended() const { return ended_; }
  void finish(std::string why) {
    if (ended_) return;
    ended_ = true;
    beast::error_code ignored;
    timer_.cancel();
    beast::get_lowest_layer(ws_).socket().close(ignored);
    done_.set_value(std::move(why));
  }

 private:
  struct Outgoing {
    enum class Kind { Heartbeat, Identify, Pong };
    Kind kind;
    std::string bytes;
  };

  void resolve() {
    resolver_.async_resolve(
        endpoint_.host, endpoint_.port,
        asio::bind_executor(strand_, [self = this->shared_from_this()](beast::error_code ec,
                                                                      asio::ip::tcp::resolver::results_type found) {
          self->connect(ec, std::move(found));
        }));
  }

  void connect(beast::error_code ec, asio::ip::tcp::resolver::results_type found) {
    if (ended_) return;
    if (ec || found.empty()) return finish(connect_failure("could not resolve to any address"));
    beast::get_lowest_layer(ws_).async_connect(
        found, asio::bind_executor(strand_, [self = this->shared_from_this()](beast::error_code e,
                                                                             const asio::ip::tcp::endpoint&) {
          if (self->ended_) return;
          if (e) return self->finish(connect_failure(e.message()));
          Steps::after_connect(*self);
        }));
  }

  void opened(beast::error_code ec) {
    if (ended_) return;
    if (ec) return finish(connect_failure(ec.message()));
    last_sequence_.store(0);
    arm_heartbeat(kDefaultHeartbeatPeriod);
    read();
  }

  void read() {
    ws_.async_read(buffer_, asio::bind_executor(strand_, [self = this->shared_from_this()](beast::error_code ec,
                                                                                          std::size_t) {
                     self->on_read(ec);
                   }));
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
    timer_.async_wait(asio::bind_executor(
        strand_, [self = this->shared_from_this(), generation = heartbeat_generation_](beast::error_code ec) {
          if (ec || self->ended_ || generation != self->heartbeat_generation_) return;
          self->send(Outgoing{Outgoing::Kind::Heartbeat, heartbeat_frame(self->last_sequence_.load())});
          self->timer_.expires_at(self->timer_.expiry() + self->heartbeat_wait_);
          self->wait_heartbeat();
        }));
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
    auto done = asio::bind_executor(strand_, [self = this->shared_from_this()](beast::error_code ec, auto&&...) {
      self->written(ec);
    });
    if (frame.kind == Outgoing::Kind::Pong) {
      ws_.async_pong(websocket::ping_data(beast::string_view(frame.bytes).substr(0, websocket::ping_data::static_capacity)),
                     std::move(done));
    } else {
      ws_.text(true);
      ws_.async_write(asio::buffer(frame.bytes), std::move(done));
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
  websocket::stream<NextLayer> ws_;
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

}  // namespace detail

// One session over a plain TCP stream ("ws"), and one over TLS ("wss") trusting the system's
// root certificates.
std::string run_plain_gateway_session(DiscordRuntime::Loop& loop, GatewayEndpoint endpoint, std::string token,
                                      const GatewaySessionOptions& options);
std::string run_tls_gateway_session(DiscordRuntime::Loop& loop, GatewayEndpoint endpoint, std::string token,
                                    const GatewaySessionOptions& options);

}  // namespace zelt::discord_gateway
