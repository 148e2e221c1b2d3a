// Web-login sessions: the console trades the `admin_password` for a random session token, which
// it then sends as `x-auth`. The tokens live only in this process's memory, each with a
// fingerprint of the password it was issued under, so a session ends when the password is
// cleared or changed (and with the process), and when so many later logins were accepted that it
// is the oldest of more than kMaxWebSessions. Any thread; one mutex, held for one lookup or insert.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelt::web_api {

// The most sessions kept at once; a login beyond it drops the oldest session.
inline constexpr std::size_t kMaxWebSessions = 256;

// Each byte as two lower-case hexadecimal digits, in order.
std::string join_formatted(std::string_view bytes);

// A new session token (64 lower-case hexadecimal digits from 32 random bytes) valid under
// `admin_password`, registered as a known secret (masked in logs and texts); the empty text when
// the system's random source failed (logged under "ai.auth").
std::string issue_web_session(std::string_view admin_password);

// Whether `token` is a session issued under `admin_password`, which must not be empty. Texts are
// compared in constant time.
bool web_session_is_valid(std::string_view token, std::string_view admin_password);

// The answer of one login: the reply text, and whether it refused a wrong password or token
// (what the login throttle counts).
struct WebLoginAnswer {
  std::string text;
  bool refused = false;
};

// The console's login (POST /api/auth): the JSON text of {"ok":true,"token":…} or
// {"ok":false,"error":…}. A body "token" equal to `expected_token` answers that token back (no
// session is issued for it; "no-password" when the expected token is empty); otherwise the body
// "password" equal to the configured `admin_password` issues a session; with no password
// configured and no expected token set, "no-password". A body that is not JSON has no members.
WebLoginAnswer web_login(std::string_view body, const std::optional<std::string>& expected_token);

// Lets the server's access checks accept the sessions of this set, each checked against the
// configuration's current `admin_password`. Program start.
void install_web_sessions();

}  // namespace zelt::web_api
