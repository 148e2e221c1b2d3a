#include "agent/server/http_listener.hpp"

#include <array>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "agent/server/tls_context.hpp"
#include "agent/server/ws/upgraded_connection.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// One accepted connection as the listener sees it: asked to end when idle, or at once.
class ConnectionBase : public std::enable_shared_from_this<ConnectionBase> {
 public:
  virtual ~ConnectionBase() = default;
  virtual void stop_when_idle() = 0;
  virtual void close_now() = 0;
};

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

// Idle keep-alive connections are closed after this long without a request.
constexpr std::chrono::seconds kIdleLimit{60};
// The first byte of a TLS handshake record.
constexpr unsigned char kTlsHandshakeRecord = 0x16;

Request to_request(const http::request<http::string_body>& wire, const tcp::endpoint& peer) {
  Request r;
  r.method = method_from_word(std::string_view(wire.method_string().data(), wire.method_string().size()));
  const std::string_view target(wire.target().data(), wire.target().size());
  const std::size_t question = target.find('?');
  r.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) r.query = std::string(target.substr(question + 1));
  for (const auto& field : wire)
    r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  r.body = wire.body();
  const asio::ip::address address = peer.address();
  r.peer_address = address.to_string();
  r.peer_port = peer.port();
  return r;
}

}  // namespace

struct HttpListener::Impl {
  explicit Impl(ListenerOptions o) : options(o), workers(o.worker_threads == 0 ? 1 : o.worker_threads) {}

  void accept();
  void begin_shutdown();
  void drain(std::chrono::steady_clock::time_point deadline);
  void add(const std::shared_ptr<ConnectionBase>& c) {
    std::lock_guard lock(mu);
    connections.insert(c);
  }
  void remove(const std::shared_ptr<ConnectionBase>& c) {
    std::lock_guard lock(mu);
    connections.erase(c);
  }

  ListenerOptions options;
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  asio::signal_set signals{ioc};
  asio::steady_timer drain_timer{ioc};
  asio::thread_pool workers;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keep_running;
  std::function<Response(Request&)> handler;
  std::function<bool(const Request&)> may_block;
  std::function<void()> on_signal;
  std::atomic<bool> stopping{false};
  std::mutex mu;
  std::set<std::shared_ptr<ConnectionBase>> connections;  // guarded by mu
  // Threads writing streamed bodies; `serve` returns only once they have all ended.
  std::condition_variable producers_done;
  std::size_t producers = 0;  // guarded by mu
};

namespace {

// Serves HTTP/1.1 on `Stream`: the TCP stream itself, or a TLS stream over it (whose handshake
// comes first, within the handshake limit).
template <class Stream>
class Connection : public ConnectionBase {
 public:
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

  template <class... StreamArgs>
  explicit Connection(HttpListener::Impl& owner, StreamArgs&&... args)
      : stream_(std::forward<StreamArgs>(args)...), owner_(owner) {
    error_code ec;
    peer_ = lowest().socket().remote_endpoint(ec);
  }

  void start() {
    asio::dispatch(stream_.get_executor(), [self = me()] {
      if constexpr (kTls) {
        self->lowest().expires_after(self->owner_.options.handshake_limit);
        self->stream_.async_handshake(asio::ssl::stream_base::server, [self](error_code ec) {
          if (ec) return self->close();  // no certificate, an untrusted one, or no TLS at all
          self->read();
        });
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

 private:
  std::shared_ptr<Connection> me() { return std::static_pointer_cast<Connection>(shared_from_this()); }
  beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

  void read() {
    if (owner_.stopping) return close();
    busy_ = false;
    parser_.emplace();
    parser_->body_limit(owner_.options.body_limit);
    lowest().expires_after(kIdleLimit);
    http::async_read(stream_, buffer_, *parser_, [self = me()](error_code ec, std::size_t) {
      self->on_read(ec);
    });
  }

  void on_read(error_code ec) {
    if (ec == http::error::body_limit) {
      busy_ = true;
      Response refused = Response::empty(413);
      refused.headers.emplace_back("content-type", "text/plain; charset=utf-8");
      refused.body = "Failed to buffer the request body: length limit exceeded";
      return write(std::move(refused), false, parser_->get().version());
    }
    if (ec) return close();
    busy_ = true;
    lowest().expires_never();
    const http::request<http::string_body>& wire = parser_->get();
    auto request = std::make_shared<Request>(to_request(wire, peer_));
    const bool keep_alive = wire.keep_alive();
    const unsigned version = wire.version();
    if (owner_.may_block && !owner_.may_block(*request)) {
      write(answer(*request), keep_alive, version);
      return;
    }
    // The handler may block: it runs on a worker, and the answer comes back to this strand.
    asio::post(owner_.workers, [self = me(), request, keep_alive, version] {
      Response response = self->answer(*request);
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
    auto wire = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(response.status), version);
    for (auto& [name, value] : response.headers) wire->set(name, value);
    wire->body() = std::move(response.body);
    wire->keep_alive(keep_alive && !owner_.stopping);
    wire->prepare_payload();
    http::async_write(stream_, *wire, [self = me(), wire](error_code ec, std::size_t) {
      if (ec || !wire->keep_alive()) return self->close();
      self->read();
    });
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
    http::async_write_header(
        stream_, *serializer,
        [self = me(), head, serializer, producer = std::move(response.streamed_body)](
            error_code ec, std::size_t) mutable {
          if (ec) return self->close();
          self->streaming_ = true;
          self->watch_client();
          self->start_producer(std::move(producer));
        });
  }

  void watch_client() {
    stream_.async_read_some(asio::buffer(watch_buffer_), [self = me()](error_code ec, std::size_t) {
      if (ec) {
        self->client_gone_ = true;
        return;
      }
      self->watch_client();  // bytes after the request are not read as another one (the connection closes)
    });
  }

  class Sink : public BodySink {
   public:
    explicit Sink(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
    bool write(std::string_view bytes) override {
      if (!client_connected()) return false;
      if (bytes.empty()) return true;
      auto data = std::make_shared<std::string>(bytes);
      auto written = std::make_shared<std::promise<bool>>();
      std::future<bool> done = written->get_future();
      asio::post(connection_->stream_.get_executor(), [c = connection_, data, written] {
        if (c->closed_) return written->set_value(false);
        asio::async_write(c->stream_, http::make_chunk(asio::buffer(*data)),
                          [c, data, written](error_code ec, std::size_t) {
                            if (ec) c->client_gone_ = true;
                            written->set_value(!ec);
                          });
      });
      // The loop may already have stopped (a shutdown past its drain limit): a closed connection
      // ends the wait even when the posted write never runs.
      while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        if (connection_->closed_) return false;
      return done.get();
    }
    bool client_connected() const override { return !connection_->client_gone_ && !connection_->closed_; }

   private:
    std::shared_ptr<Connection> connection_;
  };

  void start_producer(BodyProducer producer) {
    {
      std::lock_guard lock(owner_.mu);
      ++owner_.producers;
    }
    std::thread([self = me(), producer = std::move(producer)] {
      {
        Sink sink(self);
        try {
          producer(sink);
        } catch (const std::exception&) {
          // A producer that fails ends its body where it stands.
        }
        asio::post(self->stream_.get_executor(), [self] {
          if (self->closed_) return;
          auto last = std::make_shared<http::chunk_last<http::chunk_crlf>>(http::make_chunk_last());
          asio::async_write(self->stream_, *last, [self, last](error_code, std::size_t) { self->close(); });
        });
      }
      HttpListener::Impl& owner = self->owner_;
      std::lock_guard lock(owner.mu);
      --owner.producers;
      owner.producers_done.notify_all();
    }).detach();
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    error_code ec;
    lowest().socket().shutdown(tcp::socket::shutdown_send, ec);
    lowest().close();
    owner_.remove(shared_from_this());
  }

  Stream stream_;
  HttpListener::Impl& owner_;
  tcp::endpoint peer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::array<char, 512> watch_buffer_{};
  bool busy_ = false;  // a request is being answered; on this connection's strand only
  bool streaming_ = false;  // a streamed body is being written; on the strand only
  // Set on the strand, read by a streamed body's producer too.
  std::atomic<bool> closed_{false};
  std::atomic<bool> client_gone_{false};
};

using PlainConnection = Connection<beast::tcp_stream>;
using TlsConnection = Connection<beast::ssl_stream<beast::tcp_stream>>;

// A fresh connection to a TLS listener: peeks at its first byte (leaving it in the socket) and
// hands a TLS handshake to a TlsConnection; anything else gets the redirect to the https address
// and is closed. The redirect is bounded by its two waits and does not wait for a shutdown.
class FirstByte : public ConnectionBase {
 public:
  FirstByte(tcp::socket socket, HttpListener::Impl& owner)
      : stream_(std::move(socket)), timer_(stream_.get_executor()), owner_(owner) {}

  void start() {
    asio::dispatch(stream_.get_executor(), [self = me()] { self->peek(); });
  }
  void stop_when_idle() override {}
  void close_now() override {
    asio::post(stream_.get_executor(), [self = me()] { self->close(); });
  }

 private:
  std::shared_ptr<FirstByte> me() { return std::static_pointer_cast<FirstByte>(shared_from_this()); }

  void peek() {
    timer_.expires_after(owner_.options.first_byte_limit);
    timer_.async_wait([self = me()](error_code ec) {
      error_code ignored;
      if (!ec && !self->closed_) self->stream_.socket().cancel(ignored);
    });
    stream_.socket().async_receive(asio::buffer(first_), tcp::socket::message_peek,
                                   [self = me()](error_code ec, std::size_t n) {
                                     self->timer_.cancel();
                                     if (self->closed_) return;
                                     if (!ec && n == 1 && self->first_[0] == kTlsHandshakeRecord) return self->to_tls();
                                     self->read_plain();
                                   });
  }

  void to_tls() {
    closed_ = true;
    auto tls = std::make_shared<TlsConnection>(owner_, std::move(stream_), owner_.options.tls->context);
    owner_.add(tls);
    owner_.remove(shared_from_this());
    tls->start();
  }

  void read_plain() {
    stream_.expires_after(owner_.options.plain_read_limit);
    stream_.async_read_some(asio::buffer(request_), [self = me()](error_code ec, std::size_t n) {
      if (ec && ec != asio::error::eof) return self->close();  // a timeout or a read error: no answer
      self->redirect(std::string_view(self->request_.data(), n));
    });
  }

  void redirect(std::string_view received) {
    error_code ec;
    const tcp::endpoint local = stream_.socket().local_endpoint(ec);
    std::string host = "127.0.0.1";
    if (!ec) {
      const std::string address = local.address().to_string();
      host = local.address().is_v6() ? fmt::format("[{}]:{}", address, local.port())
                                     : fmt::format("{}:{}", address, local.port());
    }
    auto reply = std::make_shared<std::string>(https_redirect_reply(received, host));
    stream_.expires_after(owner_.options.plain_read_limit);
    asio::async_write(stream_, asio::buffer(*reply), [self = me(), reply](error_code, std::size_t) { self->close(); });
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.close();
    owner_.remove(shared_from_this());
  }

  beast::tcp_stream stream_;
  asio::steady_timer timer_;
  HttpListener::Impl& owner_;
  std::array<unsigned char, 1> first_{};
  std::array<char, 8192> request_{};
  bool closed_ = false;  // or handed on to TLS; on the strand only
};

}  // namespace

std::string https_redirect_reply(std::string_view received, std::string_view local_host) {
  const std::string text = base::decode_utf8_lossy(received);
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  std::string_view path = "/";
  if (!lines.empty()) {
    const auto words = base::split_unicode_space(lines.front());
    if (words.size() > 1 && words[1].starts_with('/')) path = words[1];
  }
  std::string_view host = local_host;
  for (const std::string_view line : lines) {
    const std::size_t colon = line.find(':');
    if (colon != 4) continue;
    std::string name(line.substr(0, 4));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != "host") continue;
    host = base::trim_unicode_space(line.substr(5));
    break;
  }
  const std::string location = fmt::format("https://{}{}", host, path);
  std::string escaped;
  for (const char c : location) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  const std::string body = fmt::format(
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>请使用 HTTPS：<a href=\"{0}\">{0}</a></body></html>",
      escaped);
  return fmt::format(
      "HTTP/1.1 301 Moved Permanently\r\nLocation: {}\r\nContent-Type: text/html; charset=utf-8\r\n"
      "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
      location, body.size(), body);
}

void HttpListener::Impl::accept() {
  acceptor.async_accept(asio::make_strand(ioc), [this](error_code ec, tcp::socket socket) {
    if (stopping) return;
    if (!ec) {
      if (options.tls) {
        auto connection = std::make_shared<FirstByte>(std::move(socket), *this);
        add(connection);
        connection->start();
      } else {
        auto connection = std::make_shared<PlainConnection>(*this, std::move(socket));
        add(connection);
        connection->start();
      }
    }
    accept();  // an accept error is dropped: the next connection is accepted at once
  });
}

void HttpListener::Impl::begin_shutdown() {
  if (stopping.exchange(true)) return;
  error_code ec;
  acceptor.close(ec);
  signals.cancel(ec);
  std::vector<std::shared_ptr<ConnectionBase>> open;
  {
    std::lock_guard lock(mu);
    open.assign(connections.begin(), connections.end());
  }
  for (const auto& c : open) c->stop_when_idle();
  drain(std::chrono::steady_clock::now() + options.drain_limit);
}

// Waits (on the event loop, never blocking it) until every connection has ended or the limit
// has passed, then closes what is left and lets the loop run out.
void HttpListener::Impl::drain(std::chrono::steady_clock::time_point deadline) {
  std::vector<std::shared_ptr<ConnectionBase>> open;
  {
    std::lock_guard lock(mu);
    open.assign(connections.begin(), connections.end());
  }
  if (open.empty() || std::chrono::steady_clock::now() >= deadline) {
    for (const auto& c : open) c->close_now();
    keep_running.reset();
    return;
  }
  drain_timer.expires_after(std::chrono::milliseconds(20));
  drain_timer.async_wait([this, deadline](error_code) { drain(deadline); });
}

HttpListener::HttpListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpListener::~HttpListener() {
  if (impl_) impl_->workers.join();
}

Result<std::unique_ptr<HttpListener>> HttpListener::bind(const SocketAddress& address,
                                                         std::function<Response(Request&)> handler,
                                                         ListenerOptions options,
                                                         std::function<bool(const Request&)> may_block) {
  auto impl = std::make_unique<Impl>(options);
  impl->handler = std::move(handler);
  impl->may_block = std::move(may_block);
  error_code ec;
  const asio::ip::address ip = asio::ip::make_address(address.address, ec);
  if (ec) return std::unexpected(Error(ec.message()));
  const tcp::endpoint endpoint(ip, address.port);
  impl->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(Error(ec.message()));
  return std::unique_ptr<HttpListener>(new HttpListener(std::move(impl)));
}

std::uint16_t HttpListener::port() const {
  error_code ec;
  return impl_->acceptor.local_endpoint(ec).port();
}

void HttpListener::serve(std::function<void()> on_signal) {
  Impl& impl = *impl_;
  impl.on_signal = std::move(on_signal);
  impl.keep_running.emplace(impl.ioc.get_executor());
  error_code ec;
  impl.signals.add(SIGINT, ec);
  impl.signals.add(SIGTERM, ec);
  impl.signals.async_wait([&impl](error_code wait_error, int) {
    if (wait_error || impl.stopping) return;
    if (impl.on_signal) impl.on_signal();
    impl.begin_shutdown();
  });
  if (impl.options.tls) log::info("zelt_agent_server", "同端口 HTTP → HTTPS 自动跳转已启用");
  impl.accept();

  std::vector<std::thread> extra;
  for (unsigned i = 1; i < impl.options.network_threads; ++i) extra.emplace_back([&impl] { impl.ioc.run(); });
  impl.ioc.run();
  for (auto& t : extra) t.join();
  impl.workers.join();
  // Every connection is closed now, so each producer sees its sink closed and ends.
  std::unique_lock lock(impl.mu);
  impl.producers_done.wait(lock, [&impl] { return impl.producers == 0; });
}

void HttpListener::shutdown() {
  asio::post(impl_->ioc, [impl = impl_.get()] { impl->begin_shutdown(); });
}

}  // namespace zelt::server
