// Who may use a route. The one middleware marks each request whose peer is on the loopback
// interface; every handler then calls the check of its access level, which compares the tokens
// the request presents with the server's and, where a token is not configured, falls back to that
// mark. A request counts as loopback only when its socket peer is 127.0.0.0/8 or ::1 and its
// `Host` names a loopback host and any `Origin` is a loopback origin too: a web page of another
// site that a browser sends to 127.0.0.1 (DNS rebinding, or a plain cross-site request) is not a
// local program and must present the tokens.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "agent/server/http_exchange.hpp"
#include "base/net_address.hpp"

namespace zelt::server {

// Whether a presented token equals the configured `expected` one, compared in a time that does not
// depend on where the texts differ; an empty `expected` matches nothing.
bool same_token(std::string_view presented, std::string_view expected);

// 127.0.0.0/8 or ::1 exactly; an IPv4-mapped form is not loopback.
using base::is_loopback_address;

// A `Host` value (host with an optional port) naming "localhost", a 127.0.0.0/8 address or [::1].
bool names_loopback_host(std::string_view host);

// Sets `request.peer_is_loopback` by the rule above. Any thread.
void loopback_scope_middleware(Request& request);

// Whether `token` is a live web-login session token; answered by the web console's login once it
// is part of the build; until then no token is one.
using WebSessionCheck = std::function<bool(std::string_view token)>;
void install_web_session_check(WebSessionCheck check);

// Admin level: `x-auth` equals the admin token, or is a live web-login session; without an admin
// token a loopback request passes.
bool check_admin_auth(const Request& request, std::string_view admin_token);

// Web chat level: as admin, or the bearer token or `x-auth` equals the API token; without an API
// token a loopback request passes too.
bool check_web_auth(const Request& request, std::string_view admin_token, std::string_view api_token);

// API token level: the bearer token equals the API token; without one, exactly loopback requests.
bool check_api_token(const Request& request, std::string_view api_token);

}  // namespace zelt::server
