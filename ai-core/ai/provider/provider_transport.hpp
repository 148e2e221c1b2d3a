// How provider requests reach the network: the one HTTP client that all provider requests share
// (built on first use; 600-second request time-out, at most 4 idle connections per host) and the
// time limits of the wire clients. Tests pass a transport of their own (a client without proxy,
// shorter limits, a recording wait).
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "base/http/http_client.hpp"

namespace zelt::provider {

struct ProviderTransport {
  // The client to send with; the shared provider client when empty.
  std::shared_ptr<const http::HttpClient> client;
  std::chrono::milliseconds request_timeout{std::chrono::seconds(600)};
  // A streamed request's bound on the whole exchange, from connecting to the end of the body.
  std::chrono::milliseconds stream_timeout{std::chrono::seconds(300)};
  // The pause before a stream's first transport failure is retried unchanged.
  std::chrono::milliseconds connection_retry_delay{std::chrono::milliseconds(400)};
  // Waits out a retry delay; sleeps the calling thread when empty.
  std::function<void(std::chrono::milliseconds)> wait;

  const http::HttpClient& http() const;
  void pause(std::chrono::milliseconds delay) const;
};

// The shared provider client of the process, built once; safe for concurrent use. It lives until
// the process ends (detached stream workers may still use it during exit).
std::shared_ptr<const http::HttpClient> build_provider_http_client();

// The transport with the shared client and the standard limits.
const ProviderTransport& default_provider_transport();

}  // namespace zelt::provider
