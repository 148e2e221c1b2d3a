#include "agent/server/web_api/chat_routes.hpp"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "agent/server/web_api/json_body.hpp"
#include "agent/server/web_api/query_reader.hpp"
#include "agent/server/web_api/route_queries.hpp"
#include "agent/server/web_api/web_reply.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/remote/remote_access.hpp"
#include "ai/remote/web_jobs.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/web_console/chat_info.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"

namespace zelt::web_api {

namespace {

using nlohmann::json;
using server::Method;
using server::Request;
using server::Response;

// The member `key` of the body, whatever its type; else nothing.
const json* member(const json& body, const char* key) {
  if (!body.is_object()) return nullptr;
  const auto it = body.find(key);
  return it == body.end() ? nullptr : &*it;
}


std::string trimmed(std::string_view text) { return std::string(base::trim_unicode_space(text)); }

// A trimmed text member; nothing when absent, of another type or empty after trimming.
std::optional<std::string> trimmed_member(const json& body, const char* key) {
  auto text = body_text_member(body, key);
  if (!text) return std::nullopt;
  std::string t = trimmed(*text);
  if (t.empty()) return std::nullopt;
  return t;
}

// `message_id`, else (only when `message_id` is absent altogether) `idempotency_key`.
std::optional<std::string> idempotency_key_of(const json& body) {
  if (member(body, "message_id") != nullptr) return trimmed_member(body, "message_id");
  return trimmed_member(body, "idempotency_key");
}

Response ok_status(std::string_view status) { return json_reply(200, json{{"ok", true}, {"status", status}}); }
Response not_ok(std::string_view error) { return json_reply(200, json{{"ok", false}, {"error", error}}); }

Response missing_job_id(const Request& request) {
  return json_reply(200, json{{"ok", false},
                              {"error", localize_message(request_locale(request.headers), "server-err-missing-job-id",
                                                         "Missing job_id")}});
}

Response send_web_message(const Request& request, const json& body) {
  if (!remote::source_ip_allowed(request.peer_address))
    return json_error_reply(request.headers, 403, "server-err-ip-not-allowed", "IP is not in the allowlist");
  if (auto admitted = session::check_remote_rate_limit(*session::remote_runtime(), request.peer_address); !admitted)
    return json_reply(429, json{{"error", admitted.error().message}});
  const std::string message = trimmed(body_text_member(body, "message").value_or(""));
  const std::string agent = body_text_member(body, "agent").value_or("assistant");
  std::string conversation_id = body_text_member(body, "conversation_id").value_or("");
  if (message.empty())
    return json_reply(200, json{{"reply", localize_message(request_locale(request.headers), "server-err-empty-message",
                                                           "Message is empty")},
                                {"conversation_id", conversation_id}});
  if (conversation_id.empty()) conversation_id = "web-" + base::uuid_v4();
  const std::string session_key = "web:" + agent + ":" + conversation_id;
  const std::optional<std::string> key = idempotency_key_of(body);

  // The job is read before the answer: once answered it may finish and leave at once.
  const auto answered_job = remote::active_web_job_id(session_key);
  if (remote::answer_remote_prompt(session_key, message)) {
    return json_reply(200, json{{"status", "confirm_routed"},
                                {"conversation_id", conversation_id},
                                {"job_id", answered_job ? json(*answered_job) : json(nullptr)}});
  }
  if (const auto running = remote::active_web_job_id(session_key))
    return json_reply(200, remote::queue_busy_web_message(session_key, message, *running,
                                                          key ? std::optional<std::string_view>(*key) : std::nullopt));

  remote::WebJobStart start;
  start.config = config_store::current_ai_config();
  start.api_id = trimmed_member(body, "api_id");
  if (start.api_id) start.config.active_api_id = *start.api_id;
  start.plan_first = body_bool_member(body, "plan_first").value_or(false);
  start.org_id = trimmed_member(body, "org_id");
  start.session_key = session_key;
  start.message = message;
  start.conversation_id = conversation_id;
  start.idempotency_key = key;
  const std::string job_id = remote::start_web_job(std::move(start));
  return json_reply(200, json{{"job_id", job_id}, {"conversation_id", conversation_id}, {"status", "pending"}});
}

}  // namespace

void add_chat_routes(server::Router& router, const WebApiState& state) {
  add_web_route(router, state, Method::Post, "/api/chat/web", Input::JsonBody, send_web_message);
  add_web_route(
      router, state, Method::Get, "/api/chat/job", Input::None,
      [](const Request& request, const json&) {
        const auto query = read_query<IdQuery>(request);
        const std::string id = query ? query->id.value_or("") : std::string();
        if (auto view = remote::web_job_view(id)) return json_reply(200, *view);
        return json_reply(200, json{{"status", "error"},
                                    {"error", localize_message(request_locale(request.headers),
                                                               "server-err-job-not-found", "Job not found or expired")}});
      },
      query_extract<IdQuery>);
  add_web_route(router, state, Method::Post, "/api/chat/abort", Input::JsonBody,
                [](const Request& request, const json& body) {
                  const std::string job_id = trimmed(body_text_member(body, "job_id").value_or(""));
                  if (job_id.empty()) return missing_job_id(request);
                  const auto done = remote::interrupt_remote_turn(job_id);
                  return done ? ok_status("aborting") : not_ok(done.error().message);
                });
  add_web_route(router, state, Method::Post, "/api/chat/confirm", Input::JsonBody,
                [](const Request& request, const json& body) {
                  const std::string job_id = trimmed(body_text_member(body, "job_id").value_or(""));
                  if (job_id.empty()) return missing_job_id(request);
                  const std::string command = trimmed(body_text_member(body, "command").value_or("1"));
                  const auto done = remote::handle_watchdog_action(job_id, command);
                  return done ? ok_status("confirm_accepted") : not_ok(done.error().message);
                });
  add_web_route(
      router, state, Method::Get, "/api/chat/status", Input::None,
      [](const Request& request, const json&) {
        const auto query = read_query<ApiIdQuery>(request);
        const std::optional<std::string> api_id = query ? query->api_id : std::nullopt;
        return json_text_reply(web_console::chat_status_json(api_id), json::object());
      },
      query_extract<ApiIdQuery>);
  add_web_route(router, state, Method::Get, "/api/chat/meta", Input::None, [](const Request&, const json&) {
    return json_text_reply(web_console::chat_meta_json(), json::object());
  });
  add_web_route(router, state, Method::Get, "/api/agents", Input::None, [](const Request&, const json&) {
    return json_text_reply(web_console::list_agents_json(), json::object());
  });
  add_web_route(
      router, state, Method::Get, "/api/agents/soul-default", Input::None,
      [](const Request& request, const json&) {
        const auto query = read_query<SoulDefaultQuery>(request);
        const std::string agent = query && query->agent ? *query->agent : std::string("assistant");
        return json_text_reply(web_console::soul_default_json(agent), json::object());
      },
      query_extract<SoulDefaultQuery>);
  add_web_route(router, state, Method::Post, "/api/chat/test", Input::JsonBody, [](const Request&, const json& body) {
    const std::optional<std::string> api_id = body_text_member(body, "api_id");
    return json_text_reply(web_console::test_api_profile_json(api_id), json{{"ok", false}});
  });
}

}  // namespace zelt::web_api
