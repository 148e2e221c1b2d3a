#include "agent/server/web_api/admin_page.hpp"

#include <cstdlib>

#include "agent/server/web_api/json_body.hpp"
#include "ai/remote/http/remote_listener.hpp"
#include "ai/web_console/page/console_page.hpp"
#include "base/utf8.hpp"

namespace zelt::web_api {

namespace {

constexpr std::string_view kBillingVariable = "ZELT_AGENT_BILLING_PORTAL_URL";

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

}  // namespace

server::Response admin_page(std::uint16_t port) {
  // One reading of the origin settings for both the page's meta element and the header.
  const web_console::ConsoleOrigins origins = web_console::console_origins();
  server::Response r;
  r.status = 200;
  r.headers = {{"content-type", "text/html; charset=utf-8"},
               {"content-security-policy", web_console::console_content_security_policy(origins)},
               {"x-content-type-options", "nosniff"},
               {"x-frame-options", "DENY"},
               {"referrer-policy", "no-referrer"}};
  r.body = web_console::render_console_page(port, remote_http::detect_lan_address(), origins);
  return r;
}

std::variant<std::monostate, std::string, BillingUrlError> validate_billing_portal_url(
    const std::optional<std::string>& value) {
  if (!value || !base::is_valid_utf8(*value)) return std::monostate{};
  const std::string_view trimmed = base::trim_unicode_space(*value);
  if (trimmed.empty()) return std::monostate{};
  for (std::size_t at = 0; at < trimmed.size();) {
    const auto decoded = base::decode_utf8_at(trimmed, at);
    if (is_control(decoded.code_point) || base::is_unicode_space(decoded.code_point))
      return BillingUrlError{"ZELT_AGENT_BILLING_PORTAL_URL 含空白或控制字符"};
    at += decoded.length;
  }
  if (!trimmed.starts_with("http://") && !trimmed.starts_with("https://"))
    return BillingUrlError{"ZELT_AGENT_BILLING_PORTAL_URL 只支持 http/https"};
  return std::string(trimmed);
}

server::Response billing_portal_redirect() {
  const char* raw = std::getenv(kBillingVariable.data());
  const auto outcome = validate_billing_portal_url(raw ? std::optional<std::string>(raw) : std::nullopt);
  if (std::holds_alternative<std::monostate>(outcome))
    return plain_text_reply(404, "billing portal is not configured (set ZELT_AGENT_BILLING_PORTAL_URL)");
  if (const auto* error = std::get_if<BillingUrlError>(&outcome)) return plain_text_reply(500, error->message);
  server::Response r;
  r.status = 307;
  r.headers = {{"location", std::get<std::string>(outcome)}};
  return r;
}

void add_admin_page_routes(server::Router& router, std::uint16_t port) {
  router.add(server::Method::Get, "/admin", [port](const server::Request&) { return admin_page(port); },
             server::Execution::Inline);
  router.add(server::Method::Get, "/billing", [](const server::Request&) { return billing_portal_redirect(); });
}

}  // namespace zelt::web_api
