#include "agent/server/hook_api/hook_api_router.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "agent/server/access.hpp"
#include "agent/server/web_api/json_body.hpp"
#include "agent/server/query_reader.hpp"
#include "agent/server/web_api/route_queries.hpp"
#include "agent/server/web_api/web_reply.hpp"
#include "agent/server/web_api/web_session.hpp"
#include "ai/config_store/config_store.hpp"
#include "base/utf8.hpp"

namespace zelt::hook_api {

namespace {

using nlohmann::json;

constexpr std::string_view kInvalidBodyId = "server-err-invalid-body";
constexpr std::string_view kMissingIdId = "server-err-missing-id";
constexpr std::string_view kJobNotFoundId = "server-err-job-not-found";
constexpr std::string_view kMissingJobIdId = "server-err-missing-job-id";

server::Response hook_reply(const json& value) { return web_api::json_reply(200, value); }

server::Response hook_failure(std::string_view error) { return hook_reply(json{{"ok", false}, {"error", error}}); }

json outcome_reply(const scheduled_task::TaskRunOutcome& outcome) {
  return json{{"ok", true},
              {"mode", "sync"},
              {"success", outcome.success},
              {"output", outcome.output},
              {"duration_ms", outcome.duration_ms},
              {"tools_used", outcome.tools_used},
              {"tools_rejected", outcome.tools_rejected},
              {"error", outcome.error ? json(*outcome.error) : json(nullptr)}};
}

server::Response hook_run_handler(const HookApiState& state, const server::Request& http) {
  auto body = web_api::read_json_value(http);
  if (!body) return std::move(body.error());
  const auto caller = check_hook_auth(state, http);
  if (!caller) return hook_unauthorized_reply();
  auto request = hook_run_request_from_json(*body);
  if (!request)
    return web_api::json_reply(
        400, json{{"ok", false},
                  {"error", hook_message_text(http.headers, kInvalidBodyId, "Invalid request body") + ": " +
                                request.error().message}});
  if (request->wait) {
    auto outcome = run_hook_sync(*request, *caller, state.waits);
    if (!outcome) return hook_failure(outcome.error());
    return hook_reply(outcome_reply(*outcome));
  }
  auto job_id = start_hook_job(*request, *caller, state.waits);
  if (!job_id) return hook_failure(job_id.error());
  return hook_reply(json{{"ok", true}, {"mode", "async"}, {"job_id", *job_id}, {"poll", "/api/hook/job?id=" + *job_id}});
}

server::Response hook_job_handler(const HookApiState& state, const server::Request& http) {
  auto query = server::read_query<web_api::IdQuery>(http);
  if (!query) return std::move(query.error());
  if (!check_hook_auth(state, http)) return hook_unauthorized_reply();
  // The id is used exactly as sent: no trimming.
  if (!query->id || query->id->empty())
    return hook_failure(hook_message_text(http.headers, kMissingIdId, "Missing id"));
  const auto now = state.waits.now ? state.waits.now() : HookClock::now();
  if (auto view = hook_job_view(*query->id, now)) return hook_reply(*view);
  return hook_reply(json{{"ok", false},
                         {"status", "error"},
                         {"error", hook_message_text(http.headers, kJobNotFoundId, "Job not found or expired")}});
}

server::Response hook_abort_handler(const HookApiState& state, const server::Request& http) {
  auto body = web_api::read_json_value(http);
  if (!body) return std::move(body.error());
  if (!check_hook_auth(state, http)) return hook_unauthorized_reply();
  std::string job_id;
  if (body->is_object())
    if (const auto it = body->find("job_id"); it != body->end() && it->is_string())
      job_id = std::string(base::trim_unicode_space(it->get_ref<const std::string&>()));
  if (job_id.empty()) return hook_failure(hook_message_text(http.headers, kMissingJobIdId, "Missing job_id"));
  if (auto aborted = abort_hook_job(job_id); !aborted) return hook_failure(aborted.error());
  return hook_reply(json{{"ok", true}, {"status", "aborting"}});
}

}  // namespace

server::Router hook_api_router(HookApiState state) {
  server::Router router;
  router.add(server::Method::Get, "/api/hook/meta",
             [state](const server::Request& request) { return hook_meta_handler(state, request); });
  router.add(server::Method::Post, "/api/hook/run",
             [state](const server::Request& request) { return hook_run_handler(state, request); });
  router.add(server::Method::Get, "/api/hook/job",
             [state](const server::Request& request) { return hook_job_handler(state, request); });
  router.add(server::Method::Post, "/api/hook/abort",
             [state](const server::Request& request) { return hook_abort_handler(state, request); });
  return router;
}

std::optional<HookCaller> hook_auth_decision(std::string_view hook_token, std::string_view api_token,
                                             std::string_view admin_token, const std::optional<std::string>& bearer,
                                             const std::optional<std::string>& x_auth, bool loopback) {
  const std::string_view hook = base::trim_unicode_space(hook_token);
  if (bearer && server::same_token(*bearer, hook)) return HookCaller::Credentialed;
  if (x_auth && server::same_token(*x_auth, admin_token)) return HookCaller::Credentialed;
  if (x_auth) {
    const std::string password = config_store::current_ai_config().remote.admin_password;
    if (!password.empty() && web_api::web_session_is_valid(*x_auth, password)) return HookCaller::Credentialed;
  }
  if (hook.empty() && admin_token.empty() && api_token.empty() && loopback) return HookCaller::LoopbackOnly;
  return std::nullopt;
}

std::optional<HookCaller> check_hook_auth(const HookApiState& state, const server::Request& request) {
  const config::AiConfig config = config_store::current_ai_config();
  if (!config.automation_hook.enabled) return std::nullopt;
  return hook_auth_decision(config.automation_hook.token, state.api_token, state.admin_token,
                            server::bearer_token_from_headers(request.headers),
                            server::x_auth_from_headers(request.headers), request.peer_is_loopback);
}

server::Response hook_unauthorized_reply() {
  return web_api::json_reply(401, json{{"ok", false}, {"error", "unauthorized"}});
}

std::string hook_message_text(const server::HeaderList& headers, std::string_view id, std::string_view english) {
  return web_api::localize_message(web_api::request_locale(headers), id, english);
}

server::Response hook_meta_handler(const HookApiState& state, const server::Request& request) {
  if (!check_hook_auth(state, request))
    return hook_reply(json{{"enabled", false}, {"error", "unauthorized or automation_hook disabled"}});
  return hook_reply(hook_meta_reply());
}

json hook_meta_reply() {
  const config::AutomationHookSettings hook = config_store::current_ai_config().automation_hook;
  return json{{"enabled", hook.enabled},
              {"has_dedicated_token", !base::trim_unicode_space(hook.token).empty()},
              {"default_allow_all_tools", hook.default_allow_all_tools},
              {"endpoints",
               {{"run", "POST /api/hook/run"},
                {"job", "GET /api/hook/job?id=<job_id>"},
                {"abort", "POST /api/hook/abort"},
                {"meta", "GET /api/hook/meta"}}},
              {"sync_wait_cap_secs", kSyncWaitCap.count()}};
}

}  // namespace zelt::hook_api
