// The HTTP/1.1 listener of the agent server, plain or HTTPS (Boost.Beast on Boost.Asio and
// OpenSSL, kept inside the .cpp file). Network threads only read and write; every request is handed to a pool of worker
// threads, where the handler may block, and the response goes back to its connection's strand.
// A streamed response body is written by its producer on a thread of its own, each piece handed
// to the connection's strand; the listener waits for those threads before `serve` returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "agent/server/http_exchange.hpp"
#include "agent/server/server_options.hpp"
#include "agent/server/tls_config.hpp"
#include "base/error.hpp"

namespace zelt::server {

struct ListenerOptions {
  unsigned network_threads = 2;
  // A blocking handler holds its worker while it waits (a gateway call for the model's whole
  // answer), so there are workers for that many callers at once; an idle one costs its stack.
  unsigned worker_threads = 32;
  // How long a shutdown waits for requests in progress before it closes what is left.
  std::chrono::milliseconds drain_limit{std::chrono::seconds(10)};
  // A keep-alive connection waiting for (or still reading) its next request this long is closed,
  // at most a second later.
  std::chrono::milliseconds idle_limit{std::chrono::seconds(60)};
  // The largest request body read from the wire; a longer one is answered 413 and the connection
  // closed. Routes refuse smaller bodies by their own caps.
  std::size_t body_limit = 33554432 + 1;
  // Set: HTTPS with this configuration. A connection whose first byte (awaited at most
  // `first_byte_limit`) is not a TLS handshake is read once (up to 8192 bytes, at most
  // `plain_read_limit`; a timeout closes it unanswered) and answered with https_redirect_reply;
  // a TLS handshake must end within `handshake_limit`, and a failed one closes it silently.
  std::shared_ptr<TlsServerConfig> tls = nullptr;
  std::chrono::milliseconds first_byte_limit{std::chrono::seconds(5)};
  std::chrono::milliseconds plain_read_limit{std::chrono::seconds(5)};
  std::chrono::milliseconds handshake_limit{std::chrono::seconds(10)};
};

// The whole reply, byte for byte, to plain HTTP on a TLS port: a 301 to "https://" + host + path,
// the path from the request line of `received` ("/" unless its target begins with "/"), the host
// from its first Host header, else `local_host` (the socket's local address and port).
std::string https_redirect_reply(std::string_view received, std::string_view local_host);

class HttpListener {
 public:
  // Binds `address` (SO_REUSEADDR, so a restart need not wait for old connections). Errors carry
  // the operating system's message. Nothing is served until `serve`.
  // `handler` answers on a worker thread, unless `may_block` says the request cannot block (it
  // then answers on the network thread, saving two thread hops); without `may_block` every
  // request goes to the workers.
  static Result<std::unique_ptr<HttpListener>> bind(const SocketAddress& address,
                                                    std::function<Response(Request&)> handler,
                                                    ListenerOptions options = {},
                                                    std::function<bool(const Request&)> may_block = {});
  ~HttpListener();

  // The bound port (the chosen one when bound to port 0).
  std::uint16_t port() const;

  // Serves until SIGINT or SIGTERM arrives (then `on_signal` runs, on a network thread) or
  // `shutdown` is called; then stops accepting, lets requests in progress finish (at most the
  // drain limit), closes idle connections and returns. Blocks the calling thread; once.
  void serve(std::function<void()> on_signal);

  // Asks a running `serve` to shut down gracefully. Any thread.
  void shutdown();

  struct Impl;  // the event loop, acceptor, worker pool and open connections (in the .cpp file)

 private:
  explicit HttpListener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelt::server
