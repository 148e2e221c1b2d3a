// The two routes that serve a browser rather than an API client: GET /admin, the web console's
// page under a strict set of security headers, and GET /billing, a redirect to the billing portal
// named by the environment. Neither checks access: the page asks for a token itself, and the
// redirect reveals only the configured address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "agent/server/router.hpp"

namespace zelt::web_api {

// GET /admin: the web console's page for `port` (built afresh), with the same policy as its meta
// element, nosniff, DENY framing and no referrer.
server::Response admin_page(std::uint16_t port);

// The billing address from the variable's value: nothing when unset or blank, the trimmed
// address, or the error text (white space or control characters inside; a scheme other than
// lower-case http:// or https://).
struct BillingUrlError {
  std::string message;
};
std::variant<std::monostate, std::string, BillingUrlError> validate_billing_portal_url(
    const std::optional<std::string>& value);

// GET /billing: 307 to the address of ZELT_AGENT_BILLING_PORTAL_URL (read on every request),
// 404 when it is not configured, 500 with the error text.
server::Response billing_portal_redirect();

// Adds GET /admin and GET /billing.
void add_admin_page_routes(server::Router& router, std::uint16_t port);

}  // namespace zelt::web_api
