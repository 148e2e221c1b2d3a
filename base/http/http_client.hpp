// The one HTTP client of the system. Every outgoing HTTP exchange (model providers, web fetches,
// chat platforms, probes) goes through an `HttpClient`: blocking calls that return the whole
// response, and streamed calls that hand the body to a receiver piece by piece as it arrives (an
// event stream is then split into lines by `LineSplitter` / `EventStreamParser`).
//
// An `HttpClient` keeps idle connections for reuse, at most `max_idle_per_host` per scheme, host
// and port. TLS peers are verified against the system's CA bundle (or the configured one), with an
// optional client certificate. Proxies come from the usual *_proxy environment variables unless
// the options say otherwise.
//
// Thread-safety: one client may be used by any number of threads at once; each call runs on the
// calling thread and blocks it until the exchange ends. Calls never throw.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/http/http_message.hpp"
#include "base/http/transport_error.hpp"

namespace zelt::http {

enum class ProxyMode {
  FromEnvironment,  // http_proxy / https_proxy / all_proxy / no_proxy, as curl reads them
  None,             // never a proxy, whatever the environment says
  Explicit,         // `url`, bypassed for the hosts of `no_proxy`
};

struct ProxySettings {
  ProxyMode mode = ProxyMode::FromEnvironment;
  std::string url;
  // Comma-separated host names (or "*") reached without the proxy; applies to every mode but None.
  std::string no_proxy;
};

struct TlsSettings {
  // A PEM bundle used instead of the system's CA bundle.
  std::optional<std::filesystem::path> ca_file;
  // A PEM client certificate and its private key, presented when the server asks for one.
  std::optional<std::filesystem::path> client_certificate;
  std::optional<std::filesystem::path> client_key;
};

struct HttpClientOptions {
  // Default bound of a whole exchange; zero means none. A request's own `timeout` wins.
  std::chrono::milliseconds timeout{0};
  // Bound on connecting (name lookup, TCP and TLS); zero leaves curl's own (300 s).
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // Idle connections kept per scheme, host and port; more are closed when they fall idle.
  std::size_t max_idle_per_host = 4;
  ProxySettings proxy;
  TlsSettings tls;
  // Sent as User-Agent when not empty (and the request sets none).
  std::string user_agent;
  // How often a waiting exchange polls `should_abort`.
  std::chrono::milliseconds poll_interval{50};
};

// What a streamed call's receiver tells the client after each piece.
enum class StreamControl {
  Continue,
  Stop,    // close the connection now
  Finish,  // the receiver wants no more of the body: what still comes is read and dropped for a
           // moment (kFinishGrace), so that a body whose end has arrived leaves its connection to
           // be reused; a body that does not end by then is closed as for Stop
};

// How long a finished receiver's body may take to end before its connection is closed.
inline constexpr std::chrono::milliseconds kFinishGrace{2};

// How a streamed call ended without a transport failure.
enum class StreamEnd {
  Completed,  // the body ended normally (also after the receiver returned Finish)
  Stopped,    // the receiver returned Stop, or Finish and the body did not end within the grace;
              // the connection was closed
};

// Receives a streamed response on the calling thread. `on_head` comes once, before any body
// piece; `on_body` pieces arrive in order and are valid only during the call.
class StreamReceiver {
 public:
  virtual ~StreamReceiver() = default;
  virtual StreamControl on_head(const ResponseHead& head) = 0;
  virtual StreamControl on_body(std::string_view bytes) = 0;
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends `request` and reads the whole response. Any status is a response; only a failure to
  // obtain a complete one is an error.
  std::expected<HttpResponse, TransportError> send(const HttpRequest& request) const;

  // Sends `request` and hands the response to `receiver` as it arrives. A transport failure
  // after `on_head` has been called is reported with `response_started` set.
  std::expected<StreamEnd, TransportError> stream(const HttpRequest& request,
                                                  StreamReceiver& receiver) const;

  // Idle connections currently kept (all hosts); for tests and reports.
  std::size_t idle_connection_count() const;

  const HttpClientOptions& options() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelt::http
