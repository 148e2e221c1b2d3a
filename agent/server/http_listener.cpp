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
#include <boost/asio/write.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

namespace zelt::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

class Connection;

// Idle keep-alive connections are closed after this long without a request.
constexpr std::chrono::seconds kIdleLimit{60};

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
  void add(const std::shared_ptr<Connection>& c) {
    std::lock_guard lock(mu);
    connections.insert(c);
  }
  void remove(const std::shared_ptr<Connection>& c) {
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
  std::set<std::shared_ptr<Connection>> connections;  // guarded by mu
  // Threads writing streamed bodies; `serve` returns only once they have all ended.
  std::condition_variable producers_done;
  std::size_t producers = 0;  // guarded by mu
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, HttpListener::Impl& owner) : stream_(std::move(socket)), owner_(owner) {
    error_code ec;
    peer_ = stream_.socket().remote_endpoint(ec);
  }

  void start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
  }

  // Closes the connection when it waits for a request; one in progress finishes first and is
  // answered with "Connection: close".
  void stop_when_idle() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      if (!self->busy_) self->stream_.cancel();
      if (self->streaming_) self->close();  // a streamed body ends with the server
    });
  }

  void close_now() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
  }

 private:
  void read() {
    if (owner_.stopping) return close();
    busy_ = false;
    parser_.emplace();
    parser_->body_limit(owner_.options.body_limit);
    stream_.expires_after(kIdleLimit);
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](error_code ec, std::size_t) {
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
    stream_.expires_never();
    const http::request<http::string_body>& wire = parser_->get();
    auto request = std::make_shared<Request>(to_request(wire, peer_));
    const bool keep_alive = wire.keep_alive();
    const unsigned version = wire.version();
    if (owner_.may_block && !owner_.may_block(*request)) {
      write(answer(*request), keep_alive, version);
      return;
    }
    // The handler may block: it runs on a worker, and the answer comes back to this strand.
    asio::post(owner_.workers, [self = shared_from_this(), request, keep_alive, version] {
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
    if (response.streamed_body) return write_streamed(std::move(response), version);
    auto wire = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(response.status), version);
    for (auto& [name, value] : response.headers) wire->set(name, value);
    wire->body() = std::move(response.body);
    wire->keep_alive(keep_alive && !owner_.stopping);
    wire->prepare_payload();
    http::async_write(stream_, *wire, [self = shared_from_this(), wire](error_code ec, std::size_t) {
      if (ec || !wire->keep_alive()) return self->close();
      self->read();
    });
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
        [self = shared_from_this(), head, serializer, producer = std::move(response.streamed_body)](
            error_code ec, std::size_t) mutable {
          if (ec) return self->close();
          self->streaming_ = true;
          self->watch_client();
          self->start_producer(std::move(producer));
        });
  }

  void watch_client() {
    stream_.socket().async_read_some(asio::buffer(watch_buffer_), [self = shared_from_this()](error_code ec, std::size_t) {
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
    std::thread([self = shared_from_this(), producer = std::move(producer)] {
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
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.close();
    owner_.remove(shared_from_this());
  }

  beast::tcp_stream stream_;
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

}  // namespace

void HttpListener::Impl::accept() {
  acceptor.async_accept(asio::make_strand(ioc), [this](error_code ec, tcp::socket socket) {
    if (stopping) return;
    if (!ec) {
      auto connection = std::make_shared<Connection>(std::move(socket), *this);
      add(connection);
      connection->start();
    }
    accept();
  });
}

void HttpListener::Impl::begin_shutdown() {
  if (stopping.exchange(true)) return;
  error_code ec;
  acceptor.close(ec);
  signals.cancel(ec);
  std::vector<std::shared_ptr<Connection>> open;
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
  std::vector<std::shared_ptr<Connection>> open;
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
