#include "ai/web/fetch_checked.hpp"

#include <utility>

namespace zelt::web {

namespace {

http::TransportError refused(std::string text) {
  http::TransportError e;
  e.kind = http::TransportErrorKind::Refused;
  e.message = std::move(text);
  return e;
}

// Guards the start address and arms the request with the pins and the redirect rule.
std::expected<void, http::TransportError> arm(http::HttpRequest& request, const FetchGuard& guard) {
  const HostResolver& resolver = guard.resolver != nullptr ? *guard.resolver : system_resolver();
  auto start = guard_url(request.url, guard.allowlist, resolver);
  if (!start) return std::unexpected(refused(std::move(start).error()));
  request.pinned_addresses.clear();
  if (!start->addresses.empty())
    request.pinned_addresses.push_back(http::HostPin{start->host, start->port, start->addresses});
  request.redirect_hook = redirect_guard_policy(guard.allowlist, resolver);
  // The rule itself stops the chain after kMaxWebRedirects with its own text, so the client must
  // ask it once more than that; a request that follows no redirect keeps its 0.
  if (request.max_redirects > 0) request.max_redirects = kMaxWebRedirects + 1;
  return {};
}

}  // namespace

const http::HttpClient& web_fetch_client() {
  static const http::HttpClient client{http::HttpClientOptions{}};
  return client;
}

std::expected<http::HttpResponse, http::TransportError> fetch_checked(const http::HttpClient& client,
                                                                      http::HttpRequest request,
                                                                      const FetchGuard& guard) {
  if (auto armed = arm(request, guard); !armed) return std::unexpected(std::move(armed).error());
  return client.send(request);
}

std::expected<http::HttpResponse, http::TransportError> fetch_checked(http::HttpRequest request,
                                                                      std::vector<std::string> allowlist) {
  return fetch_checked(web_fetch_client(), std::move(request), FetchGuard{std::move(allowlist), nullptr});
}

std::expected<http::StreamEnd, http::TransportError> fetch_checked_stream(const http::HttpClient& client,
                                                                          http::HttpRequest request,
                                                                          http::StreamReceiver& receiver,
                                                                          const FetchGuard& guard) {
  if (auto armed = arm(request, guard); !armed) return std::unexpected(std::move(armed).error());
  return client.stream(request, receiver);
}

}  // namespace zelt::web
