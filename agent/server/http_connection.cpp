// The listener's HTTP/1.1 connections, over the plain or the TLS stream (base/asio/any_stream.hpp):
// Beast's HTTP reads and writes are compiled once for both in http_stream_io.cpp.
#include <array>
#include <atomic>
#include <exception>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>

#include "agent/server/http_listener_impl.hpp"
#include "agent/server/http_stream_io.hpp"
#include "agent/server/ws/upgraded_connection.hpp"
#include "base/asio/any_stream.hpp"
#include "base/asio/erased_handler.hpp"
#include "base/reused_threads.hpp"

namespace zelt::server::listener_detail {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using zelt::asio::AnyStream;
using zelt::asio::Done;
using zelt::asio::DoneBytes;

// A connection handed over after an upgrade: the listener only keeps the receiver's closer, so a
// shutdown can end it and the drain waits for it.
class Upgraded : public ConnectionBase {
 public:
  void set_closer(std::function<void()> closer) {
    std::lock_guard lock(mu_);
    closer_ = std::move(closer);
  }
  void stop_when_idle() override { close_now(); }
  void close_now() override {
    std::function<void()> closer;
    {
      std::lock_guard lock(mu_);
      closer = closer_;
    }
    if (closer) closer();
  }

 private:
  std::mutex mu_;
  std::function<void()> closer_;  // guarded by mu_
};

// The request as handlers see it; the body is taken from the parser's message.
Request to_request(http::request<http::string_body>& wire, const std::string& peer_address, std::uint16_t peer_port) {
  Request r;
  r.method = method_from_word(std::string_view(wire.method_string().data(), wire.method_string().size()));
  const std::string_view target(wire.target().data(), wire.target().size());
  const std::size_t question = target.find('?');
  r.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) r.query = std::string(target.substr(question + 1));
  for (const auto& field : wire)
    r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  r.body = std::move(wire.body());
  r.peer_address = peer_address;
  r.peer_port = peer_port;
  return r;
}

// Serves HTTP/1.1 on the TCP stream itself, or on a TLS stream over it (whose handshake comes
// first, within the handshake limit).
class Connection : public ConnectionBase {
 public:
  Connection(HttpListener::Impl& owner, AnyStream stream) : stream_(std::move(stream)), owner_(owner) {
    error_code ec;
    const tcp::endpoint peer = lowest().socket().remote_endpoint(ec);
    peer_address_ = peer.address().to_string();
    peer_port_ = peer.port();
  }

  void start() {
    asio::dispatch(stream_.get_executor(), [self = me()] {
      if (self->stream_.tls()) {
        self->lowest().expires_after(self->owner_.options.handshake_limit);
        self->stream_.async_handshake(Done([self](error_code ec) {
          if (ec) return self->close();  // no certificate, an untrusted one, or no TLS at all
          self->lowest().expires_never();
          self->read();
        }));
      } else {
        self->read();
      }
    });
  }

  // Closes the connection when it waits for a request; one in progress finishes first and is
  // answered with "Connection: close".
  void stop_when_idle() override {
    asio::post(stream_.get_executor(), [self = me()] {
      if (!self->busy_) self->lowest().cancel();
      if (self->streaming_) self->close();  // a streamed body ends with the server
    });
  }

  void close_now() override {
    asio::post(stream_.get_executor(), [self = me()] { self->close(); });
  }

  void close_if_idle(std::chrono::steady_clock::time_point now) override {
    if (!idle_too_long(now)) return;
    asio::post(stream_.get_executor(), [self = me()] {
      if (!self->busy_ && self->idle_too_long(std::chrono::steady_clock::now())) self->lowest().cancel();
    });
  }

 private:
  std::shared_ptr<Connection> me() { return std::static_pointer_cast<Connection>(shared_from_this()); }
  beast::tcp_stream& lowest() { return stream_.next_layer(); }

  bool idle_too_long(std::chrono::steady_clock::time_point now) const {
    const std::int64_t since = waiting_since_.load(std::memory_order_relaxed);
    return since != 0 && now.time_since_epoch() - std::chrono::steady_clock::duration(since) >= owner_.options.idle_limit;
  }

  void read() {
    if (owner_.stopping) return close();
    busy_ = false;
    parser_.emplace();
    parser_->body_limit(owner_.options.body_limit);
    waiting_since_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    async_read_request(stream_, buffer_, *parser_, DoneBytes([self = me()](error_code ec, std::size_t) {
      self->on_read(ec);
    }));
  }

  void on_read(error_code ec) {
    waiting_since_.store(0, std::memory_order_relaxed);
    if (ec == http::error::body_limit) {
      busy_ = true;
      Response refused = Response::empty(413);
      refused.headers.emplace_back("content-type", "text/plain; charset=utf-8");
      refused.body = "Failed to buffer the request body: length limit exceeded";
      return write(std::move(refused), false, parser_->get().version());
    }
    if (ec) return close();
    busy_ = true;
    http::request<http::string_body>& wire = parser_->get();
    auto request = std::make_shared<Request>(to_request(wire, peer_address_, peer_port_));
    const bool keep_alive = wire.keep_alive();
    const unsigned version = wire.version();
    if (owner_.may_block && !owner_.may_block(*request)) {
      write(answer(*request), keep_alive, version);
      return;
    }
    // The handler may block: it runs on a worker. A plain answer is written from the worker, so
    // its bytes leave without waiting for a network thread to wake (the connection has no other
    // operation meanwhile, and the write's completion comes back to this strand); an upgrade or a
    // streamed body goes on from the strand.
    owner_.workers.post([self = me(), request, keep_alive, version] {
      Response response = self->answer(*request);
      if (!response.upgrade && !response.streamed_body) return self->send(self->wire_of(response, keep_alive, version));
      asio::post(self->stream_.get_executor(), [self, response = std::move(response), keep_alive, version]() mutable {
        self->write(std::move(response), keep_alive, version);
      });
    });
  }

  Response answer(Request& request) {
    try {
      return owner_.handler(request);
    } catch (const std::exception&) {
      return Response::empty(500);
    }
  }

  void write(Response response, bool keep_alive, unsigned version) {
    if (response.upgrade) return hand_over(std::move(response), keep_alive, version);
    if (response.streamed_body) return write_streamed(std::move(response), version);
    send(wire_of(response, keep_alive, version));
  }

  using Wire = http::response<http::string_body>;

  std::shared_ptr<Wire> wire_of(Response& response, bool keep_alive, unsigned version) const {
    auto wire = std::make_shared<Wire>(static_cast<http::status>(response.status), version);
    for (auto& [name, value] : response.headers) wire->set(name, value);
    wire->body() = std::move(response.body);
    wire->keep_alive(keep_alive && !owner_.stopping);
    wire->prepare_payload();
    return wire;
  }

  // Starts writing a whole response, on the strand or on the worker that answered (no other
  // operation of the connection runs then, and the lock keeps a close from the strand out of
  // the start); the next request is read, on the strand, once it has gone.
  void send(std::shared_ptr<Wire> wire) {
    std::lock_guard lock(send_mu_);
    if (closed_) return;  // closed meanwhile: a shutdown past its drain limit
    async_write_response(stream_, *wire, DoneBytes([self = me(), wire](error_code ec, std::size_t) {
      if (ec || !wire->keep_alive()) return self->close();
      self->read();
    }));
  }

  // Gives the stream (plain or TLS) and its request to the upgrade's receiver; this connection
  // object lets go of the socket without closing it.
  void hand_over(Response response, bool, unsigned) {
    auto tracked = std::make_shared<Upgraded>();
    owner_.add(tracked);
    HttpListener::Impl& owner = owner_;
    auto connection = std::make_unique<UpgradedConnection>(UpgradedConnection{
        std::move(stream_), parser_->release(),
        [tracked](std::function<void()> closer) { tracked->set_closer(std::move(closer)); },
        [&owner, tracked] { owner.remove(tracked); }});
    closed_ = true;
    owner_.remove(shared_from_this());
    response.upgrade(std::move(connection));
  }

  // The head with chunked framing, then the producer on a thread of its own; the connection
  // closes after the last chunk. While the body lasts, a read watches for the client going away.
  void write_streamed(Response response, unsigned version) {
    auto head = std::make_shared<http::response<http::empty_body>>(static_cast<http::status>(response.status), version);
    for (auto& [name, value] : response.headers) head->set(name, value);
    head->keep_alive(false);
    head->chunked(true);
    auto serializer = std::make_shared<http::response_serializer<http::empty_body>>(*head);
    async_write_head(
        stream_, *serializer,
        DoneBytes([self = me(), head, serializer, producer = std::move(response.streamed_body)](
            error_code ec, std::size_t) mutable {
          if (ec) return self->close();
          self->streaming_ = true;
          self->watch_client();
          self->start_producer(std::move(producer));
        }));
  }

  void watch_client() {
    stream_.async_read_some(asio::buffer(watch_buffer_), DoneBytes([self = me()](error_code ec, std::size_t) {
      if (ec) {
        self->client_gone_ = true;
        return;
      }
      self->watch_client();  // bytes after the request are not read as another one (the connection closes)
    }));
  }

  // The producer's side of a streamed body: pieces are queued and the connection's strand writes
  // whatever has gathered as one chunk, so the producer does not wait for each write to go out.
  class Sink : public BodySink {
   public:
    explicit Sink(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
    bool write(std::string_view bytes) override {
      if (!client_connected()) return false;
      if (bytes.empty()) return true;
      Connection& c = *connection_;
      std::unique_lock lock(c.body_mu_);
      // A slow client holds the producer back instead of filling memory. The loop may already
      // have stopped (a shutdown past its drain limit): a closed connection ends the wait.
      while (c.body_pending_.size() >= kPendingBodyLimit) {
        if (!client_connected()) return false;
        c.body_drained_.wait_for(lock, std::chrono::milliseconds(100));
      }
      if (!client_connected()) return false;
      c.body_pending_.append(bytes);
      if (c.body_flushing_) return true;  // the write in flight takes these next
      c.body_flushing_ = true;
      lock.unlock();
      asio::post(c.stream_.get_executor(), [self = connection_] { self->flush_body(); });
      return true;
    }
    bool client_connected() const override { return !connection_->client_gone_ && !connection_->closed_; }

   private:
    std::shared_ptr<Connection> connection_;
  };

  // How much of a streamed body may wait for the client before the producer is held back.
  static constexpr std::size_t kPendingBodyLimit = 256 * 1024;

  // On the strand: writes what the producer queued as one chunk, and again while more comes; the
  // last chunk follows once the producer has ended and nothing is left.
  void flush_body() {
    auto data = std::make_shared<std::string>();
    {
      std::lock_guard lock(body_mu_);
      if (!closed_ && !client_gone_) data->swap(body_pending_);
      body_pending_.clear();  // a client that went away takes nothing more
      if (data->empty()) body_flushing_ = false;
    }
    body_drained_.notify_all();
    if (data->empty()) {
      if (body_finished_) write_last_chunk();
      return;
    }
    async_write_chunk(stream_, asio::buffer(*data), DoneBytes([self = me(), data](error_code ec, std::size_t) {
      if (ec) self->client_gone_ = true;
      self->flush_body();
    }));
  }

  // On the strand, once the producer has returned.
  void finish_body() {
    body_finished_ = true;
    {
      std::lock_guard lock(body_mu_);
      if (body_flushing_) return;  // the flush writes the last chunk when it is done
    }
    write_last_chunk();
  }

  void write_last_chunk() {
    if (closed_) return;
    auto last = std::make_shared<http::chunk_last<http::chunk_crlf>>(http::make_chunk_last());
    async_write_last_chunk(stream_, *last, DoneBytes([self = me(), last](error_code, std::size_t) { self->close(); }));
  }

  void start_producer(BodyProducer producer) {
    {
      std::lock_guard lock(owner_.mu);
      ++owner_.producers;
    }
    // The producer's thread is one kept for reuse: a stream per request does not start one.
    base::run_detached([self = me(), producer = std::move(producer)] {
      {
        Sink sink(self);
        try {
          producer(sink);
        } catch (const std::exception&) {
          // A producer that fails ends its body where it stands.
        }
        asio::post(self->stream_.get_executor(), [self] { self->finish_body(); });
      }
      HttpListener::Impl& owner = self->owner_;
      std::lock_guard lock(owner.mu);
      --owner.producers;
      owner.producers_done.notify_all();
    });
  }

  void close() {
    if (closed_) return;
    {
      std::lock_guard lock(send_mu_);
      closed_ = true;
      error_code ec;
      lowest().socket().shutdown(tcp::socket::shutdown_send, ec);
      lowest().close();
    }
    body_drained_.notify_all();  // a producer held back by a slow client stops waiting
    owner_.remove(shared_from_this());
  }

  AnyStream stream_;
  HttpListener::Impl& owner_;
  std::string peer_address_;
  std::uint16_t peer_port_ = 0;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::array<char, 512> watch_buffer_{};
  bool busy_ = false;  // a request is being answered; on this connection's strand only
  bool streaming_ = false;  // a streamed body is being written; on the strand only
  // Set on the strand, read by a streamed body's producer and a worker too.
  std::atomic<bool> closed_{false};
  // Held by a worker while it starts writing its answer and by the strand while it closes the
  // socket.
  std::mutex send_mu_;
  std::atomic<bool> client_gone_{false};
  // A streamed body's pieces that wait for the strand, and whether a flush of them is posted or
  // in flight: the producer appends, the strand takes.
  std::mutex body_mu_;
  std::condition_variable body_drained_;
  std::string body_pending_;    // guarded by body_mu_
  bool body_flushing_ = false;  // guarded by body_mu_
  bool body_finished_ = false;  // the producer has returned; on the strand only
  // Since when (steady clock ticks) the connection has waited for its next request or read it;
  // 0 while a request is answered. Set on the strand, read by the idle sweep.
  std::atomic<std::int64_t> waiting_since_{0};
};

}  // namespace

void start_plain_connection(HttpListener::Impl& owner, tcp::socket socket) {
  start_stream_connection(owner, zelt::asio::plain_stream(beast::tcp_stream(std::move(socket))));
}

void start_stream_connection(HttpListener::Impl& owner, zelt::asio::AnyStream&& stream) {
  auto connection = std::make_shared<Connection>(owner, std::move(stream));
  owner.add(connection);
  connection->start();
}

}  // namespace zelt::server::listener_detail
