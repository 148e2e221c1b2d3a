// One IDE connection after its upgrade, over the plain or the TLS stream (base/asio/any_stream.hpp),
// through the program's one compiled WebSocket (base/asio/web_socket.hpp).
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "agent/server/ws/upgraded_connection.hpp"
#include "agent/server/ws/ws_connection.hpp"
#include "agent/server/ws/ws_frames.hpp"
#include "base/asio/erased_handler.hpp"
#include "base/asio/web_socket.hpp"
#include "log/log.hpp"

namespace zelt::server::ws_detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using error_code = boost::system::error_code;
using zelt::asio::Done;
using zelt::asio::DoneBytes;

namespace {

// One IDE connection on the strand of its socket, plain TCP or TLS. Every member is touched on
// that strand only, except where said.
class WsConnection : public std::enable_shared_from_this<WsConnection> {
 public:
  WsConnection(UpgradedConnection& upgraded, IdeRouteState state, std::string client, std::string capabilities)
      : ws_(std::move(upgraded.stream)),
        request_(std::move(upgraded.request)),
        ended_(std::move(upgraded.ended)),
        state_(std::move(state)),
        client_(std::move(client)),
        capabilities_(std::move(capabilities)),
        idle_timer_(ws_.get_executor()),
        ping_timer_(ws_.get_executor()) {}

  void start(const std::function<void(std::function<void()>)>& set_closer) {
    if (set_closer) {
      set_closer([weak = weak_from_this()] {
        if (auto self = weak.lock()) asio::post(self->ws_.get_executor(), [self] { self->tear_down(); });
      });
    }
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout{std::chrono::seconds(30), websocket::stream_base::none(), false});
    ws_.read_message_max(kIdeMessageLimit);
    // Pings and pongs count as traffic for the idle limit; Beast answers a ping with its payload.
    ws_.control_callback([this](zelt::asio::ControlFrame, std::string_view) { arm_idle(); });
    ws_.async_accept(request_, Done([self = shared_from_this()](error_code ec) {
      if (ec) return self->finish();
      self->build_session();
    }));
  }

 private:
  // The session is built on a thread of its own (files, a driver thread); the result comes back
  // to the strand.
  void build_session() {
    std::thread([self = shared_from_this()] {
      auto built = ws_session_new(self->client_, self->capabilities_);
      asio::post(self->ws_.get_executor(), [self, built = std::move(built)]() mutable { self->on_session(std::move(built)); });
    }).detach();
  }

  void on_session(Result<std::shared_ptr<WsSession>> built) {
    if (!built) {
      ws_log(log::ConsoleLevel::Warn, fmt::format("会话初始化失败: {}", built.error().message));
      return finish();
    }
    connection_ = std::move(*built);
    std::weak_ptr<WsConnection> weak = weak_from_this();
    connection_->outbound = std::make_shared<core::IdeOutboundQueue>([weak] {
      if (auto self = weak.lock()) asio::post(self->ws_.get_executor(), [self] { self->pump(); });
    });
    {
      std::lock_guard lock(state_.connections->mu);
      state_.connections->sessions[connection_->session_id] = connection_;
    }
    if (closing_) return tear_down();  // the server shut down while the session was built
    out_text_ = core::ws_envelope_text(core::session_ready_frame(connection_->session_id, ZELT_PROGRAM_VERSION));
    writing_ = true;
    ws_.text(true);
    ws_.async_write(asio::buffer(out_text_), DoneBytes([self = shared_from_this()](error_code ec, std::size_t) {
      self->writing_ = false;
      if (ec) return self->greeting_failed();
      self->open();
    }));
  }

  // The short end when "session.ready" cannot be written: the session is cancelled, the entry
  // removed, nothing else.
  void greeting_failed() {
    torn_down_ = true;
    (void)session::send_session_command(*connection_->handle, session::Cancel{});
    connection_->running = false;
    unregister();
    finish();
  }

  void open() {
    pushes_ = std::make_shared<StatePushes>();
    std::thread([pushes = pushes_, connection = connection_] {
      while (auto snapshot = pushes->receive()) apply_state_push(*connection, *snapshot);
    }).detach();
    on_tick(error_code{});
    read();
  }

  // The keep-alive ticker: the first ping at once, then one each interval.
  void on_tick(error_code ec) {
    if (ec || torn_down_) return;
    ping_due_ = true;
    pump();
    ping_timer_.expires_after(state_.ping_interval);
    ping_timer_.async_wait(Done([self = shared_from_this()](error_code e) { self->on_tick(e); }));
  }

  // The writer: one write at a time, a due ping first, then the outbound envelopes in order.
  void pump() {
    if (writing_ || torn_down_ || !connection_) return;
    if (ping_due_) {
      ping_due_ = false;
      writing_ = true;
      ws_.async_ping({}, Done([self = shared_from_this()](error_code ec) { self->written(ec); }));
      return;
    }
    auto next = connection_->outbound->try_take();
    if (!next) return;
    out_text_ = core::ws_envelope_text(*next);
    writing_ = true;
    ws_.text(true);
    ws_.async_write(asio::buffer(out_text_), DoneBytes([self = shared_from_this()](error_code ec, std::size_t) { self->written(ec); }));
  }

  void written(error_code ec) {
    writing_ = false;
    if (ec) return tear_down();
    pump();
  }

  // (Re)starts the idle limit; an expiry of an older arming is ignored by its generation.
  void arm_idle() {
    const std::uint64_t generation = ++idle_generation_;
    idle_timer_.expires_after(state_.idle_limit);
    idle_timer_.async_wait(Done([weak = weak_from_this(), generation](error_code ec) {
      auto self = weak.lock();
      if (ec || !self || self->torn_down_ || generation != self->idle_generation_) return;
      ws_log(log::ConsoleLevel::Warn, "IDE 连接读超时（120s 无帧），按半开连接拆除");
      self->tear_down();
    }));
  }

  void read() {
    if (torn_down_) return;
    arm_idle();
    ws_.async_read(buffer_, DoneBytes([self = shared_from_this()](error_code ec, std::size_t) { self->on_read(ec); }));
  }

  void on_read(error_code ec) {
    if (ec) return tear_down();  // end of stream, a read error or the peer's Close
    if (ws_.got_text()) dispatch(beast::buffers_to_string(buffer_.data()));
    buffer_.consume(buffer_.size());
    read();
  }

  void dispatch(const std::string& text) {
    if (!pushes_) return;
    dispatch_ide_frame(text, state_, connection_, *pushes_);
  }

  void unregister() {
    std::lock_guard lock(state_.connections->mu);
    const auto found = state_.connections->sessions.find(connection_->session_id);
    if (found != state_.connections->sessions.end() && found->second == connection_) state_.connections->sessions.erase(found);
  }

  // Every end of an open connection, in this order: cancel, not running, the writer stopped,
  // shutdown, the registry entry removed, the chat log's "disconnect" line.
  void tear_down() {
    if (!connection_) {
      closing_ = true;  // still greeting or building the session: ended when that completes
      return finish();
    }
    if (torn_down_) return;
    torn_down_ = true;
    (void)session::send_session_command(*connection_->handle, session::Cancel{});
    connection_->running = false;
    connection_->outbound->close();
    ping_timer_.cancel();
    idle_timer_.cancel();
    if (pushes_) pushes_->close();
    (void)session::send_session_command(*connection_->handle, session::Shutdown{});
    unregister();
    log::write_chat_log_line(log::Level::Info, client_, std::nullopt, "disconnect", connection_->session_id);
    ws_log(log::ConsoleLevel::Debug, fmt::format("IDE 断开: {}", connection_->session_id));
    finish();
  }

  // Closes the socket (no Close frame of ours) and tells the listener, once.
  void finish() {
    if (finished_) return;
    finished_ = true;
    ping_timer_.cancel();
    idle_timer_.cancel();
    beast::get_lowest_layer(ws_).close();
    if (ended_) ended_();
  }

  zelt::asio::WebSocket ws_;
  beast::http::request<beast::http::string_body> request_;
  std::function<void()> ended_;
  IdeRouteState state_;
  std::string client_;
  std::string capabilities_;
  asio::steady_timer idle_timer_;
  asio::steady_timer ping_timer_;
  beast::flat_buffer buffer_;
  std::string out_text_;  // the frame being written
  std::shared_ptr<WsSession> connection_;
  std::shared_ptr<StatePushes> pushes_;
  std::uint64_t idle_generation_ = 0;
  bool writing_ = false;
  bool ping_due_ = false;
  bool torn_down_ = false;
  bool closing_ = false;
  bool finished_ = false;
};

}  // namespace

void start_connection(UpgradedConnection& upgraded, IdeRouteState state, std::string client, std::string capabilities) {
  auto loop = std::make_shared<WsConnection>(upgraded, std::move(state), std::move(client), std::move(capabilities));
  loop->start(upgraded.set_closer);
}

}  // namespace zelt::server::ws_detail
