#include "agent/server/web_api/workspace_routes.hpp"

#include <nlohmann/json.hpp>

#include "agent/server/query_reader.hpp"
#include "agent/server/web_api/route_queries.hpp"
#include "agent/server/web_api/web_reply.hpp"
#include "ai/web_console/workspaces.hpp"

namespace zelt::web_api {

namespace {

using nlohmann::json;
using server::Method;
using server::Request;

const json kChangeFallback = {{"ok", false}};

}  // namespace

void add_workspace_routes(server::Router& router, const WebApiState& state) {
  add_web_route(router, state, Method::Get, "/api/workspaces", Input::None, [](const Request&, const json&) {
    return json_text_reply(web_console::workspaces_json(), json::object());
  });
  add_web_route(
      router, state, Method::Get, "/api/workspaces/browse", Input::None,
      [](const Request& request, const json&) {
        const auto query = server::read_query<BrowseQuery>(request);
        const BrowseQuery q = query ? *query : BrowseQuery{};
        const auto path = q.path ? std::optional<std::string_view>(*q.path) : std::nullopt;
        return json_text_reply(web_console::browse_workspace_dirs(path, q.mode.value_or("pick")), json::object());
      },
      server::query_extract<BrowseQuery>);
  add_web_route(router, state, Method::Post, "/api/workspaces/authorize", Input::JsonBody,
                [](const Request&, const json& body) {
                  return json_text_reply(web_console::authorize_workspace(body.dump()), kChangeFallback);
                });
  add_web_route(router, state, Method::Post, "/api/workspaces/revoke", Input::JsonBody,
                [](const Request&, const json& body) {
                  return json_text_reply(web_console::revoke_workspace(body.dump()), kChangeFallback);
                });
}

}  // namespace zelt::web_api
