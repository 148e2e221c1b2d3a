// The listener's inside, shared by the translation units that make it up: http_listener.cpp (the
// event loop, acceptor, worker pool and shutdown), http_connection.cpp (Beast's HTTP code, once
// for both kinds of stream) and http_connection_tls.cpp (the first byte of a TLS port's
// connection). Included only by those files.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include "agent/server/http_listener.hpp"
#include "base/worker_threads.hpp"

namespace zelt::asio {
class AnyStream;
}

namespace zelt::server::listener_detail {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// One accepted connection as the listener sees it: asked to end when idle, or at once.
class ConnectionBase : public std::enable_shared_from_this<ConnectionBase> {
 public:
  virtual ~ConnectionBase() = default;
  virtual void stop_when_idle() = 0;
  virtual void close_now() = 0;
  // Closes the connection when it has waited for its next request longer than the idle limit at
  // `now`. Called by the listener's idle sweep, off the connection's strand.
  virtual void close_if_idle(std::chrono::steady_clock::time_point /*now*/) {}
};

// Serves a freshly accepted connection of a plain listener (http_connection.cpp).
void start_plain_connection(HttpListener::Impl& owner, tcp::socket socket);
// Serves HTTP on `stream`, after the TLS handshake for a TLS stream (http_connection.cpp).
void start_stream_connection(HttpListener::Impl& owner, zelt::asio::AnyStream&& stream);
// Serves a freshly accepted connection of a TLS listener: a TLS handshake goes on to HTTPS, plain
// HTTP gets the redirect (http_connection_tls.cpp).
void start_tls_connection(HttpListener::Impl& owner, tcp::socket socket);

}  // namespace zelt::server::listener_detail

namespace zelt::server {

struct HttpListener::Impl {
  explicit Impl(ListenerOptions o) : options(o), workers(o.worker_threads == 0 ? 1 : o.worker_threads) {}

  void accept();
  // Every second, asks each connection to close if it has been idle too long (one timer for the
  // listener, rather than one armed and cancelled around every request's read).
  void sweep_idle();
  void begin_shutdown();
  void drain(std::chrono::steady_clock::time_point deadline);
  void add(const std::shared_ptr<listener_detail::ConnectionBase>& c) {
    std::lock_guard lock(mu);
    connections.insert(c);
  }
  void remove(const std::shared_ptr<listener_detail::ConnectionBase>& c) {
    std::lock_guard lock(mu);
    connections.erase(c);
  }

  ListenerOptions options;
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor acceptor{ioc};
  boost::asio::signal_set signals{ioc};
  boost::asio::steady_timer drain_timer{ioc};
  boost::asio::steady_timer idle_timer{ioc};
  base::WorkerThreads workers;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> keep_running;
  std::function<Response(Request&)> handler;
  std::function<bool(const Request&)> may_block;
  std::function<void()> on_signal;
  std::atomic<bool> stopping{false};
  std::mutex mu;
  std::set<std::shared_ptr<listener_detail::ConnectionBase>> connections;  // guarded by mu
  // Threads writing streamed bodies; `serve` returns only once they have all ended.
  std::condition_variable producers_done;
  std::size_t producers = 0;  // guarded by mu
};

}  // namespace zelt::server
