#include "agent/server/access.hpp"

#include <mutex>

#include <openssl/crypto.h>

#include "base/text_case.hpp"

namespace zelt::server {

namespace {

std::mutex check_mu;
WebSessionCheck session_check;  // guarded by check_mu

bool live_session(const std::optional<std::string>& token) {
  if (!token) return false;
  std::lock_guard lock(check_mu);
  return session_check && session_check(*token);
}

bool ascii_equal_lower(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// The host of "scheme://host[:port]" (an origin); nothing for anything else, "null" included.
std::optional<std::string_view> origin_host(std::string_view origin) {
  const std::size_t scheme_end = origin.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  std::string_view rest = origin.substr(scheme_end + 3);
  if (rest.find('/') != std::string_view::npos) rest = rest.substr(0, rest.find('/'));
  return rest;
}

}  // namespace

bool same_token(std::string_view presented, std::string_view expected) {
  return !expected.empty() && presented.size() == expected.size() &&
         CRYPTO_memcmp(presented.data(), expected.data(), expected.size()) == 0;
}

bool names_loopback_host(std::string_view host) {
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return false;
    return is_loopback_address(host.substr(1, close - 1));
  }
  const std::size_t colon = host.find(':');
  const std::string_view name = host.substr(0, colon);
  return ascii_equal_lower(name, "localhost") || is_loopback_address(name);
}

void loopback_scope_middleware(Request& request) {
  bool loopback = is_loopback_address(request.peer_address);
  if (loopback) {
    const auto host = header_value(request.headers, "host");
    loopback = host && names_loopback_host(*host);
  }
  if (loopback) {
    if (const auto origin = header_value(request.headers, "origin")) {
      const auto host = origin_host(*origin);
      loopback = host && names_loopback_host(*host);
    }
  }
  request.peer_is_loopback = loopback;
}

void install_web_session_check(WebSessionCheck check) {
  std::lock_guard lock(check_mu);
  session_check = std::move(check);
}

bool check_admin_auth(const Request& request, std::string_view admin_token) {
  if (admin_token.empty() && request.peer_is_loopback) return true;
  const auto x_auth = x_auth_from_headers(request.headers);
  if (x_auth && same_token(*x_auth, admin_token)) return true;
  return live_session(x_auth);
}

bool check_web_auth(const Request& request, std::string_view admin_token, std::string_view api_token) {
  if (check_admin_auth(request, admin_token)) return true;
  if (api_token.empty() && request.peer_is_loopback) return true;
  const auto bearer = bearer_token_from_headers(request.headers);
  const auto x_auth = x_auth_from_headers(request.headers);
  return (bearer && same_token(*bearer, api_token)) || (x_auth && same_token(*x_auth, api_token));
}

bool check_api_token(const Request& request, std::string_view api_token) {
  if (api_token.empty()) return request.peer_is_loopback;
  const auto bearer = bearer_token_from_headers(request.headers);
  return bearer && same_token(*bearer, api_token);
}

}  // namespace zelt::server
