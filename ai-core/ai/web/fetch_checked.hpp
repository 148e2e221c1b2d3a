// The one way a web tool fetches an address the model gave: the start address goes through the
// internal-address guard, the connection is pinned to the addresses the guard checked (so a
// second name lookup cannot answer differently), and every redirect passes the web tools'
// redirect rule before a byte is sent to its target. No tool builds a client of its own.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "ai/web/address_guard.hpp"
#include "base/http/http_client.hpp"

namespace zelt::web {

struct FetchGuard {
  // `web_search.fetch_ssrf_allowlist`: hosts fetched although they are internal.
  std::vector<std::string> allowlist;
  // The system resolver when null; must outlive the call.
  const HostResolver* resolver = nullptr;
};

// The process-wide client of the web tools (proxies from the environment, 30 s to connect).
const http::HttpClient& web_fetch_client();

// Sends `request` through `client` under the guard. A refused start or redirect target is a
// `Refused` error whose message is the guard's (or the redirect rule's) text; nothing is sent to
// that address. Other failures are the client's. The request's own redirect hook, pins and
// redirect bound are replaced by the rule's (a request with `max_redirects` 0 still follows
// none). Blocks the calling thread; any thread.
std::expected<http::HttpResponse, http::TransportError> fetch_checked(const http::HttpClient& client,
                                                                      http::HttpRequest request,
                                                                      const FetchGuard& guard);

// The same on web_fetch_client and the system resolver.
std::expected<http::HttpResponse, http::TransportError> fetch_checked(http::HttpRequest request,
                                                                      std::vector<std::string> allowlist);

// The streamed form, for downloads written to a file as they arrive.
std::expected<http::StreamEnd, http::TransportError> fetch_checked_stream(const http::HttpClient& client,
                                                                          http::HttpRequest request,
                                                                          http::StreamReceiver& receiver,
                                                                          const FetchGuard& guard);

}  // namespace zelt::web
