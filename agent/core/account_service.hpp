// Where the account service of the managed model service lives, how its session tokens look and
// where the product's web site is, the account folder of the data directory, and the one exchange
// with the service that the command line's account commands and the console's account routes
// share. The addresses are settings of the build: the CMake cache variables
// ZELT_ACCOUNT_SERVICE_URL and ZELT_PRODUCT_SITE_URL; the account address is never shown in help,
// output or logs.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/http/http_message.hpp"
#include "base/http/transport_error.hpp"

namespace zelt::core {

#ifndef ZELT_ACCOUNT_SERVICE_URL
#define ZELT_ACCOUNT_SERVICE_URL "https://account.zelt-agent.invalid"
#endif

// The built-in base address of the account service.
inline constexpr std::string_view kAccountServiceUrl = ZELT_ACCOUNT_SERVICE_URL;

// The variable that replaces the built-in account service address (the command line's and the
// server's account requests alike).
inline constexpr const char* kAccountServiceUrlEnv = "ZELT_MARKET_URL";

#ifndef ZELT_PRODUCT_SITE_URL
#define ZELT_PRODUCT_SITE_URL "https://www.zelt-agent.invalid"
#endif

// The product's web site, without a trailing "/"; referral links point at it.
inline constexpr std::string_view kProductSiteUrl = ZELT_PRODUCT_SITE_URL;

// The four characters (three lower-case letters and an underscore) that begin every session
// token the account service issues.
inline constexpr std::string_view kAccountSessionTokenPrefix = "zss_";

// The folder `account` of the data directory, which holds `session.json` and `terminal.json`.
std::filesystem::path account_dir();

// One request to the account service. `bearer`, when given, travels as "Authorization: Bearer …";
// `body`, when given, as compact JSON with its content type.
struct AccountRequest {
  http::Method method = http::Method::Get;
  std::string url;
  std::optional<std::string> bearer;
  const nlohmann::json* body = nullptr;
  std::chrono::milliseconds timeout{15'000};
};

// Sends `request` with a client of its own, no headers beyond the request's and no redirect
// followed: a bearer token goes to the configured address only, and a 3xx is the answer. Any
// status is an answer; only a failure to get one is an error. Blocks; any thread.
std::expected<http::HttpResponse, http::TransportError> send_account_request(const AccountRequest& request);

// The reply body as JSON; null when it is not JSON.
nlohmann::json account_reply_json(const http::HttpResponse& response);

}  // namespace zelt::core
