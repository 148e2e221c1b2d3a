#include "agent/server/web_api/web_api_router.hpp"

#include <array>
#include <cassert>

#include <nlohmann/json.hpp>

#include "agent/server/access.hpp"
#include "agent/server/web_api/account_routes.hpp"
#include "agent/server/web_api/catalogue_routes.hpp"
#include "agent/server/web_api/chat_routes.hpp"
#include "agent/server/web_api/config_routes.hpp"
#include "agent/server/web_api/conversation_routes.hpp"
#include "agent/server/web_api/extension_routes.hpp"
#include "agent/server/web_api/file_routes.hpp"
#include "agent/server/web_api/installation_routes.hpp"
#include "agent/server/web_api/json_body.hpp"
#include "agent/server/web_api/log_routes.hpp"
#include "agent/server/web_api/login_throttle.hpp"
#include "agent/server/query_reader.hpp"
#include "agent/server/web_api/self_evolution_routes.hpp"
#include "agent/server/web_api/skill_routes.hpp"
#include "agent/server/web_api/vault_routes.hpp"
#include "agent/server/web_api/wechat_callback.hpp"
#include "agent/server/web_api/web_reply.hpp"
#include "agent/server/web_api/web_session.hpp"
#include "agent/server/web_api/workspace_routes.hpp"
#include "ai/remote/wecom_callback.hpp"
#include "ai/web_console/org_intake.hpp"
#include "base/utf8.hpp"

namespace zelt::web_api {

namespace {

using server::Method;

constexpr std::array<WebRouteSpec, 76> kRoutes = {{
    {Method::Post, "/api/auth", Access::Open},
    // Every agent's system prompt: chat level (a loopback caller without a token still passes).
    {Method::Get, "/api/agents", Access::Chat},
    {Method::Get, "/api/agents/soul-default", Access::Open},
    {Method::Get, "/api/chat/meta", Access::Open},
    {Method::Get, "/api/chat/status", Access::Chat},
    {Method::Post, "/api/chat/test", Access::Chat},
    {Method::Get, "/api/tools", Access::Admin},
    {Method::Post, "/api/tools", Access::Admin},
    {Method::Get, "/api/usage", Access::Admin},
    {Method::Get, "/api/account", Access::Admin},
    {Method::Post, "/api/rewards/daily", Access::Admin},
    {Method::Get, "/api/managed/models", Access::Admin},
    {Method::Post, "/api/managed/model", Access::Admin},
    {Method::Get, "/api/plugins/market", Access::Admin},
    {Method::Post, "/api/plugins/install", Access::Admin},
    {Method::Get, "/api/plugins/settings", Access::Admin},
    {Method::Post, "/api/plugins/settings", Access::Admin},
    {Method::Get, "/api/workflows", Access::Admin},
    {Method::Post, "/api/workflows/install", Access::Admin},
    {Method::Post, "/api/workflows/sync", Access::Admin},
    {Method::Get, "/api/mcp/packs", Access::Admin},
    {Method::Post, "/api/mcp/packs/install", Access::Admin},
    {Method::Get, "/api/plugins/trusted-keys", Access::Admin},
    {Method::Post, "/api/plugins/trusted-keys", Access::Admin},
    {Method::Get, "/api/pairing", Access::Admin},
    {Method::Post, "/api/pairing", Access::Admin},
    {Method::Get, "/api/extensions", Access::Admin},
    {Method::Get, "/api/update/versions", Access::Admin},
    {Method::Get, "/api/config/schema", Access::Open},
    {Method::Post, "/api/reload", Access::Admin},
    {Method::Get, "/api/skills", Access::Admin},
    {Method::Post, "/api/skills", Access::Admin},
    {Method::Post, "/api/skills/toggle", Access::Admin},
    {Method::Get, "/api/slash-commands", Access::Admin},
    {Method::Get, "/api/task-board", Access::Admin},
    {Method::Get, "/api/config", Access::Admin},
    {Method::Post, "/api/config", Access::Admin},
    {Method::Get, "/api/preferences", Access::Admin},
    {Method::Post, "/api/preferences", Access::Admin},
    {Method::Get, "/api/workspaces", Access::Chat},
    // Authorising a folder widens what the agent's tools may write: admin level, as the files.
    {Method::Post, "/api/workspaces/authorize", Access::Admin},
    {Method::Post, "/api/workspaces/revoke", Access::Chat},
    {Method::Get, "/api/workspaces/browse", Access::Chat},
    {Method::Get, "/api/files", Access::Admin},
    {Method::Get, "/api/file", Access::Admin},
    {Method::Post, "/api/file", Access::Admin},
    {Method::Post, "/api/chat/web", Access::Chat},
    {Method::Post, "/api/chat/confirm", Access::Chat},
    {Method::Post, "/api/chat/abort", Access::Chat},
    {Method::Get, "/api/chat/job", Access::Chat},
    {Method::Post, "/api/org/intake", Access::Admin},
    {Method::Get, "/api/conversations", Access::Chat},
    {Method::Get, "/api/conversation", Access::Chat},
    {Method::Post, "/api/conversation/new", Access::Chat},
    {Method::Post, "/api/conversation/delete", Access::Chat},
    {Method::Get, "/api/logs/app", Access::Admin},
    {Method::Get, "/api/logs/chat", Access::Admin},
    {Method::Get, "/wechat", Access::Open},
    {Method::Post, "/wechat", Access::Open},
    {Method::Post, "/api/keys/generate", Access::Admin},
    {Method::Get, "/api/vault", Access::Admin},
    {Method::Get, "/api/vault/value", Access::Admin},
    {Method::Post, "/api/vault/note", Access::Admin},
    {Method::Post, "/api/vault/username", Access::Admin},
    {Method::Post, "/api/vault/category", Access::Admin},
    {Method::Post, "/api/vault/ai_usable", Access::Admin},
    {Method::Post, "/api/vault/add", Access::Admin},
    {Method::Post, "/api/vault/generate", Access::Admin},
    {Method::Post, "/api/vault/delete", Access::Admin},
    {Method::Post, "/api/vault/delete_batch", Access::Admin},
    {Method::Post, "/api/vault/backup", Access::Admin},
    {Method::Post, "/api/vault/restore", Access::Admin},
    {Method::Post, "/api/vault/export_password", Access::Admin},
    {Method::Post, "/api/vault/import_password", Access::Admin},
    {Method::Get, "/api/self_evolution", Access::Admin},
    {Method::Post, "/api/self_evolution", Access::Admin},
}};

// POST /api/auth behind the login throttle: a peer that failed too often is answered 429 with
// `Retry-After` before its body is looked at.
server::Response console_login(const server::Request& request, const nlohmann::json& body, const WebApiState& state) {
  const ThrottledLogin login = throttled_web_login(body.dump(), state.admin_token, request.peer_address);
  if (login.retry_after) {
    server::Response reply = json_reply(429, nlohmann::json{{"ok", false}, {"error", login_wait_text(*login.retry_after)}});
    reply.headers.emplace_back("Retry-After", std::to_string(login.retry_after->count()));
    return reply;
  }
  return json_text_reply(login.answer.text, nlohmann::json{{"ok", false}});
}

// The body written back compactly for the intake ("{}" should that fail).
std::string compact_body(const nlohmann::json& body) {
  try {
    return body.dump();
  } catch (const nlohmann::json::exception&) {
    return "{}";
  }
}

}  // namespace

std::span<const WebRouteSpec> web_route_table() { return kRoutes; }

Access web_route_access(server::Method method, std::string_view path) {
  for (const auto& route : kRoutes)
    if (route.method == method && route.path == path) return route.access;
  assert(false && "a web API route missing from the route table");
  return Access::Admin;
}

void add_web_route(server::Router& router, const WebApiState& state, server::Method method, std::string path,
                   Input input, WebHandler handler, QueryExtract query, Refusal refusal) {
  const Access access = web_route_access(method, path);
  router.add(method, std::move(path),
             [state, access, input, refusal, handler = std::move(handler),
              query = std::move(query)](const server::Request& request) -> server::Response {
               if (query)
                 if (auto refusal = query(request)) return std::move(*refusal);
               nlohmann::json body;
               if (input == Input::JsonBody) {
                 auto read = read_json_value(request);
                 if (!read) return std::move(read.error());
                 body = std::move(*read);
               }
               const bool allowed = access == Access::Open ||
                                    (access == Access::Chat &&
                                     server::check_web_auth(request, state.admin_token, state.api_token)) ||
                                    (access == Access::Admin && server::check_admin_auth(request, state.admin_token));
               if (!allowed)
                 return refusal == Refusal::Plain ? json_reply(401, nlohmann::json{{"error", "unauthorized"}})
                                                  : unauthorized_reply(request.headers);
               return handler(request, body);
             });
}

server::Router web_api_router(const WebApiState& state) {
  server::Router router;
  // The login takes any JSON body (the framework refuses the rest) and hands it on as compact text.
  add_web_route(router, state, Method::Post, "/api/auth", Input::JsonBody,
                [state](const server::Request& request, const nlohmann::json& body) {
                  return console_login(request, body, state);
                });
  add_web_route(
      router, state, Method::Get, "/wechat", Input::None,
      [](const server::Request& request, const nlohmann::json&) {
        const auto query = server::read_query<WechatVerifyQuery>(request);
        const auto answer = query ? verify_wechat_callback_url(*query) : std::nullopt;
        return answer ? plain_text_reply(200, *answer) : plain_text_reply(400, "verify failed");
      },
      server::query_extract<WechatVerifyQuery>);
  // WeCom is told "success" whatever became of the message, so a refusal teaches a forger nothing.
  add_web_route(router, state, Method::Post, "/wechat", Input::None,
                [](const server::Request& request, const nlohmann::json&) {
                  remote::handle_wecom_callback(base::decode_utf8_lossy(request.body), "/wechat?" + request.query);
                  return plain_text_reply(200, "success");
                });
  // Outside work handed to an organisation of the configured project, previewed unless asked.
  add_web_route(router, state, Method::Post, "/api/org/intake", Input::JsonBody,
                [](const server::Request&, const nlohmann::json& body) {
                  return json_text_reply(web_console::org_intake_json(compact_body(body)), nlohmann::json{{"ok", false}});
                });
  add_vault_routes(router, state);
  add_file_routes(router, state);
  add_workspace_routes(router, state);
  add_config_routes(router, state);
  add_installation_routes(router, state);
  add_account_routes(router, state);
  add_chat_routes(router, state);
  add_conversation_routes(router, state);
  add_log_routes(router, state);
  add_skill_routes(router, state);
  add_catalogue_routes(router, state);
  add_self_evolution_routes(router, state);
  add_extension_routes(router, state);
  return router;
}

}  // namespace zelt::web_api
