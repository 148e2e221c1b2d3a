#include "agent/server/ws/ide_route.hpp"

#include <algorithm>
#include <arpa/inet.h>

#include <fmt/format.h>

#include "agent/server/access.hpp"
#include "agent/server/query_reader.hpp"
#include "agent/server/ws/ws_connection.hpp"
#include "base/text_case.hpp"
#include "base/uuid.hpp"
#include "log/console.hpp"
#include "log/log.hpp"

namespace zelt::server {

namespace {

constexpr std::string_view kIdeRouteLog = "zelt_agent_server::ws";

// Whether the comma-separated header value holds `token` (ignoring case and blanks).
bool header_lists(const HeaderList& headers, std::string_view name, std::string_view token) {
  for (const auto& [key, value] : headers) {
    if (!base::ascii_iequals(key, name)) continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      if (base::ascii_iequals(item, token)) return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return false;
}

// The handshake as RFC 6455 requires of the request; the refusal's reason, or nothing.
std::optional<std::string_view> handshake_refusal(const Request& request) {
  if (!header_lists(request.headers, "connection", "upgrade")) return "Missing or incorrect Connection header";
  if (!header_lists(request.headers, "upgrade", "websocket")) return "Missing or incorrect Upgrade header";
  const auto version = header_value(request.headers, "sec-websocket-version");
  if (!version || base::trim_unicode_space(*version) != "13") return "Missing or incorrect Sec-WebSocket-Version header";
  const auto key = header_value(request.headers, "sec-websocket-key");
  if (!key || base::trim_unicode_space(*key).empty()) return "Missing Sec-WebSocket-Key header";
  return std::nullopt;
}

}  // namespace

bool WsSession::announces(std::string_view capability) const {
  return std::find(capabilities.begin(), capabilities.end(), capability) != capabilities.end();
}

std::size_t IdeConnections::size() {
  std::lock_guard lock(mu);
  return sessions.size();
}

std::shared_ptr<WsSession> IdeConnections::find(const std::string& session_id) {
  std::lock_guard lock(mu);
  const auto found = sessions.find(session_id);
  return found == sessions.end() ? nullptr : found->second;
}

bool origin_is_loopback(const HeaderList& headers) {
  const auto raw = visible_header_value(headers, "origin");
  if (!raw) return true;
  const std::string_view origin = base::trim_unicode_space(*raw);
  if (origin.empty()) return true;
  if (base::ascii_iequals(origin, "null")) return false;
  const std::size_t scheme_end = origin.find("://");
  if (scheme_end == std::string_view::npos) return false;
  std::string_view authority = origin.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find('/'));
  if (authority.empty()) return false;
  std::string_view host;
  if (authority.front() == '[') {
    host = authority.substr(1, authority.find(']') == std::string_view::npos ? std::string_view::npos
                                                                             : authority.find(']') - 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  if (base::ascii_iequals(host, "localhost")) return true;
  const std::string text(host);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

bool check_ws_token(std::string_view api_token, const HeaderList& headers, const std::optional<std::string>& query_token,
                    bool loopback) {
  if (api_token.empty()) return loopback;
  if (const auto bearer = bearer_token_from_headers(headers); bearer && *bearer == api_token) return true;
  return query_token && *query_token == api_token;
}

Result<IdeConnectQuery> read_ide_connect_query(std::string_view query) {
  return read_query_record<IdeConnectQuery>(query);
}

Response ws_upgrade(const Request& request, const IdeRouteState& state) {
  if (const auto refusal = handshake_refusal(request)) return Response::plain_text(400, std::string(*refusal));
  auto query = read_query<IdeConnectQuery>(request.query);
  if (!query) return std::move(query.error());
  if (!origin_is_loopback(request.headers)) {
    log::console_event(log::ConsoleLevel::Warn, kIdeRouteLog, "拒绝跨站 WebSocket：Origin 不在 loopback 白名单");
    return Response::empty(403);
  }
  if (!check_ws_token(state.api_token, request.headers, query->token, request.peer_is_loopback))
    return Response::empty(401);
  if (query->token && !bearer_token_from_headers(request.headers))
    log::console_event(log::ConsoleLevel::Warn, kIdeRouteLog,
                       "WebSocket token 通过 URL query 传递（已弃用），请改用 Authorization: Bearer");
  std::string client = query->client.value_or("unknown");
  const std::string version = query->version.value_or("?");
  std::string capabilities = query->capabilities.value_or("");
  log::console_event(log::ConsoleLevel::Info, kIdeRouteLog,
                     fmt::format("IDE 连接: client={} version={} capabilities={}", client, version, capabilities));
  log::write_chat_log_line(log::Level::Info, client, std::nullopt, "connect",
                           fmt::format("version={} capabilities={}", version, capabilities));
  Response accepted = Response::empty(101);
  accepted.upgrade = [state, client = std::move(client), capabilities = std::move(capabilities)](
                         std::unique_ptr<UpgradedConnection>&& connection) mutable {
    ws_connection_loop(std::move(connection), state, std::move(client), std::move(capabilities));
  };
  return accepted;
}

void add_ide_routes(Router& router, IdeRouteState state) {
  router.add(Method::Get, "/v1/ide/connect", [state = std::move(state)](const Request& r) { return ws_upgrade(r, state); });
}

}  // namespace zelt::server
