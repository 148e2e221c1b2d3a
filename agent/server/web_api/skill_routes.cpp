#include "agent/server/web_api/skill_routes.hpp"

#include <nlohmann/json.hpp>

#include "agent/server/web_api/web_reply.hpp"
#include "ai/web_console/catalogs.hpp"
#include "ai/web_console/console_services.hpp"
#include "ai/web_console/skill_actions.hpp"

namespace zelt::web_api {

namespace {

using nlohmann::json;
using server::Method;
using server::Request;

const json kActionFallback = {{"ok", false}};

}  // namespace

void add_skill_routes(server::Router& router, const WebApiState& state) {
  add_web_route(router, state, Method::Get, "/api/skills", Input::None, [](const Request&, const json&) {
    return json_text_reply(web_console::skills_catalog_json(), json::object());
  });
  for (const char* path : {"/api/skills", "/api/skills/toggle"})
    add_web_route(router, state, Method::Post, path, Input::JsonBody, [](const Request&, const json& body) {
      return json_text_reply(web_console::skills_action(body.dump()), kActionFallback);
    });
  add_web_route(router, state, Method::Get, "/api/tools", Input::None, [](const Request&, const json&) {
    return json_text_reply(web_console::tools_list_json(), json{{"tools", json::array()}});
  });
  add_web_route(router, state, Method::Post, "/api/tools", Input::None, [](const Request&, const json&) {
    const auto reloaded = web_console::console_services().reload_runtime_catalogs("tools");
    if (!reloaded) return failure_reply(200, reloaded.error().message);
    return json_text_reply(*reloaded, kActionFallback);
  });
}

}  // namespace zelt::web_api
