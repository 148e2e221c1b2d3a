#include "agent/server/web_api/chat_routes.hpp"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "agent/server/web_api/json_body.hpp"
#include "agent/server/query_reader.hpp"
#include "agent/server/web_api/route_queries.hpp"
#include "agent/server/web_api/web_reply.hpp"
#include "ai/remote/remote_access.hpp"
#include "ai/remote/web_chat_message.hpp"
#include "ai/remote/web_jobs.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/web_console/chat_info.hpp"

namespace zelt::web_api {

namespace {

using nlohmann::json;
using server::Method;
using server::Request;
using server::Response;

// The refusal of a blank "job_id", in the caller's language.
std::string missing_job_id_text(const Request& request) {
  return localize_message(request_locale(request.headers), "server-err-missing-job-id", "Missing job_id");
}

Response send_web_message(const Request& request, const json& body) {
  if (!remote::source_ip_allowed(request.peer_address))
    return json_error_reply(request.headers, 403, "server-err-ip-not-allowed", "IP is not in the allowlist");
  if (auto admitted = session::check_remote_rate_limit(*session::remote_runtime(), request.peer_address); !admitted)
    return json_reply(429, json{{"error", admitted.error().message}});
  return json_reply(200, remote::web_chat_message_json(
                              body, localize_message(request_locale(request.headers), "server-err-empty-message",
                                                     "Message is empty")));
}

}  // namespace

void add_chat_routes(server::Router& router, const WebApiState& state) {
  add_web_route(router, state, Method::Post, "/api/chat/web", Input::JsonBody, send_web_message);
  add_web_route(
      router, state, Method::Get, "/api/chat/job", Input::None,
      [](const Request& request, const json&) {
        const auto query = server::read_query<IdQuery>(request);
        const std::string id = query ? query->id.value_or("") : std::string();
        if (auto view = remote::web_job_view(id)) return json_reply(200, *view);
        return json_reply(200, json{{"status", "error"},
                                    {"error", localize_message(request_locale(request.headers),
                                                               "server-err-job-not-found", "Job not found or expired")}});
      },
      server::query_extract<IdQuery>);
  add_web_route(router, state, Method::Post, "/api/chat/abort", Input::JsonBody,
                [](const Request& request, const json& body) {
                  return json_reply(200, remote::abort_web_chat_job_json(body, missing_job_id_text(request)));
                });
  add_web_route(router, state, Method::Post, "/api/chat/confirm", Input::JsonBody,
                [](const Request& request, const json& body) {
                  return json_reply(200, remote::confirm_web_chat_json(body, missing_job_id_text(request)));
                });
  add_web_route(
      router, state, Method::Get, "/api/chat/status", Input::None,
      [](const Request& request, const json&) {
        const auto query = server::read_query<ApiIdQuery>(request);
        const std::optional<std::string> api_id = query ? query->api_id : std::nullopt;
        return json_text_reply(web_console::chat_status_json(api_id), json::object());
      },
      server::query_extract<ApiIdQuery>);
  add_web_route(router, state, Method::Get, "/api/chat/meta", Input::None, [](const Request&, const json&) {
    return json_text_reply(web_console::chat_meta_json(), json::object());
  });
  add_web_route(router, state, Method::Get, "/api/agents", Input::None, [](const Request&, const json&) {
    return json_text_reply(web_console::list_agents_json(), json::object());
  });
  add_web_route(
      router, state, Method::Get, "/api/agents/soul-default", Input::None,
      [](const Request& request, const json&) {
        const auto query = server::read_query<SoulDefaultQuery>(request);
        const std::string agent = query && query->agent ? *query->agent : std::string("assistant");
        return json_text_reply(web_console::soul_default_json(agent), json::object());
      },
      server::query_extract<SoulDefaultQuery>);
  add_web_route(router, state, Method::Post, "/api/chat/test", Input::JsonBody, [](const Request&, const json& body) {
    const std::optional<std::string> api_id = body_text_member(body, "api_id");
    return json_text_reply(web_console::test_api_profile_json(api_id), json{{"ok", false}});
  });
}

}  // namespace zelt::web_api
