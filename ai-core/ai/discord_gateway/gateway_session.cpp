#include "ai/discord_gateway/gateway_session.hpp"

#include <utility>

#include "ai/discord_gateway/gateway_session_impl.hpp"
#include "ai/remote/platform_endpoints.hpp"
#include "base/http/url_parts.hpp"

namespace zelt::discord_gateway {

std::string discord_gateway_url() {
  return remote::platform_endpoint(remote::PlatformEndpoint::DiscordGateway) + std::string(kGatewayPathAndQuery);
}

std::string run_discord_gateway(DiscordRuntime& runtime, std::string_view bot_token,
                                const GatewaySessionOptions& options) {
  const std::string url = options.url.empty() ? discord_gateway_url() : options.url;
  auto parts = http::parse_absolute_url(url);
  if (!parts) return detail::connect_failure(parts.error().message);
  const bool tls = parts->scheme == "wss";
  if (!tls && parts->scheme != "ws") return detail::connect_failure("unsupported scheme " + parts->scheme);
  GatewayEndpoint endpoint;
  endpoint.host = parts->host;
  // A bracketed IPv6 literal is resolved without its brackets.
  if (endpoint.host.size() > 2 && endpoint.host.front() == '[' && endpoint.host.back() == ']')
    endpoint.host = endpoint.host.substr(1, endpoint.host.size() - 2);
  endpoint.port = parts->port.value_or(tls ? "443" : "80");
  endpoint.host_header = parts->port ? parts->host + ":" + *parts->port : parts->host;
  endpoint.target = parts->path.empty() ? "/" : parts->path;
  if (parts->query) endpoint.target += "?" + *parts->query;
  std::string token(bot_token);
  return tls ? run_tls_gateway_session(runtime.loop(), std::move(endpoint), std::move(token), options)
             : run_plain_gateway_session(runtime.loop(), std::move(endpoint), std::move(token), options);
}

}  // namespace zelt::discord_gateway
