// The automation hook API: GET /api/hook/meta (also HEAD), POST /api/hook/run, GET /api/hook/job
// and POST /api/hook/abort, through which CI jobs, monitors and scripts start unattended agent
// runs on this server and follow them (hook_jobs.hpp). The body or query of a route is read
// first, so an unreadable one gets the framework's plain-text refusal before any access check;
// then every route checks access against `automation_hook` of the configuration, read afresh for
// each request, and the tokens the server was started with. Every JSON reply has its keys in
// byte order.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "agent/server/hook_api/hook_jobs.hpp"
#include "agent/server/router.hpp"

namespace zelt::hook_api {

// Fixed when the router is built.
struct HookApiState {
  // The server's API token and admin token; each empty when the server runs without it.
  std::string api_token;
  std::string admin_token;
  // The runs' clock, waits and thread start; empty members take the real ones.
  HookRunWaits waits;
};

// The four routes, in the order meta, run, job, abort; other methods get 405.
server::Router hook_api_router(HookApiState state);

// The decision proper, first grant wins: (1) the bearer equals the trimmed hook token; (2) the
// x-auth value equals the admin token; (3) the x-auth value is a live web-login session while
// `admin_password` is set (read from the current configuration); (4) with neither a hook token
// nor an admin token, a loopback peer on a server without an API token; otherwise refused.
// Tokens are compared in constant time. Rules 1-3 admit a Credentialed caller, rule 4 a
// LoopbackOnly one; nothing when refused.
std::optional<HookCaller> hook_auth_decision(std::string_view hook_token, std::string_view api_token,
                                             std::string_view admin_token, const std::optional<std::string>& bearer,
                                             const std::optional<std::string>& x_auth, bool loopback);

// The access test of every route: refused at once while `automation_hook.enabled` is false (the
// admin token and loopback included), else hook_auth_decision with the request's bearer token,
// x-auth value and loopback mark.
std::optional<HookCaller> check_hook_auth(const HookApiState& state, const server::Request& request);

// 401 {"error":"unauthorized","ok":false}; the word is never translated.
server::Response hook_unauthorized_reply();

// The catalogue text of `id` in the request's locale, else `english`.
std::string hook_message_text(const server::HeaderList& headers, std::string_view id, std::string_view english);

// GET /api/hook/meta: 200 with hook_meta_reply for an admitted caller, else 200
// {"enabled":false,"error":"unauthorized or automation_hook disabled"}.
server::Response hook_meta_handler(const HookApiState& state, const server::Request& request);

// The switch, whether a dedicated token is set, the default of allowing every tool, the routes
// and the 300 s cap of a waiting run, from the current configuration.
nlohmann::json hook_meta_reply();

}  // namespace zelt::hook_api
