// The console's view of the user's market account: GET /api/account (who is signed in, the
// referral code and link, the daily reward), POST /api/rewards/daily (the daily check-in) and
// POST /api/preferences (the preferences, and the account's language when a locale is given).
// The account routes read the session token that the command line's sign-in leaves in
// `account/session.json` of the data directory and ask the account service with it as a bearer,
// only at the configured account address. Each call builds its own client; nothing is kept
// between requests, nothing is written, and nothing of the account service is logged. All three
// are admin level and run on the server's worker pool (they block on the network).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent/server/router.hpp"
#include "agent/server/web_api/web_api_router.hpp"

namespace zelt::web_api {

// Where the account requests go and how long each may take.
struct AccountServiceOptions {
  std::string base_url;  // without a trailing "/"
  std::string site_url;  // the product's web site, for referral links
  std::filesystem::path session_file;
  std::chrono::milliseconds timeout{12'000};          // each request of the account view and the check-in
  std::chrono::milliseconds language_timeout{6'000};  // the language push
};

// The account address of `core::kAccountServiceUrlEnv` (else the built-in one), the built-in
// web site and `account/session.json` of the data directory; read afresh on every call.
AccountServiceOptions account_service_options();

// The session token of the session file: its member `session_token` when that is a string of
// more than three characters beginning with the session-token prefix; none for anything else,
// an unparsable file and a missing or unreadable one.
std::optional<std::string> read_account_session_token(const std::filesystem::path& session_file);

// The reply of GET /api/account: "/v1/auth/me", "/v1/referrals" and "/v1/rewards/daily", one after
// another (none without a session token, the last two not after a 401 of the first).
nlohmann::json account_view(const AccountServiceOptions& options);

// The reply of POST /api/rewards/daily.
nlohmann::json claim_daily_reward(const AccountServiceOptions& options);

// Tells the account service the language of `locale` ("zh" for a locale beginning with "zh" in
// any case, else "en") with PATCH "/v1/auth/language", when a session token is present. Waits
// for the outcome and ignores it: any status, a time-out and a connection failure alike.
void sync_account_language(const AccountServiceOptions& options, std::string_view locale);

// POST /api/preferences after the access check: `apply_preferences_json` with `body`, then the
// language push when `locale` is a string; 200 with the preferences operation's answer (or
// {"ok":false} when that is not JSON).
server::Response post_preferences(const nlohmann::json& body, const AccountServiceOptions& options);

// Adds the three routes to `router`.
void add_account_routes(server::Router& router, const WebApiState& state);

}  // namespace zelt::web_api
