#include "agent/server/web_api/extension_routes.hpp"

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent/server/web_api/web_reply.hpp"
#include "ai/automation/workflow_pack.hpp"
#include "ai/web_console/installation.hpp"
#include "ai/web_console/plugins.hpp"

namespace zelt::web_api {

namespace {

using nlohmann::json;
using server::Method;
using server::Request;

const json kNotOk = {{"ok", false}};

struct ReadRoute {
  const char* path;
  std::string (*answer)();
  json fallback;
};

struct BodyRoute {
  const char* path;
  std::string (*answer)(std::string_view body);
};

}  // namespace

void add_extension_routes(server::Router& router, const WebApiState& state) {
  // The overview and the market listing may fetch the market's index: on the worker thread.
  const ReadRoute reads[] = {
      {"/api/extensions", web_console::extensions_overview_json, json::object()},
      {"/api/plugins/market", web_console::installed_plugins_json, json{{"plugins", json::array()}}},
      {"/api/plugins/settings", web_console::plugin_settings_json, kNotOk},
      {"/api/workflows", automation::list_workflows_json, json{{"workflows", json::array()}}},
      {"/api/mcp/packs", web_console::mcp_packs_json, json{{"packs", json::array()}}},
      {"/api/plugins/trusted-keys", web_console::trusted_keys_json, kNotOk},
      {"/api/pairing", web_console::pairing_json, kNotOk},
  };
  for (const ReadRoute& route : reads)
    add_web_route(router, state, Method::Get, route.path, Input::None,
                  [answer = route.answer, fallback = route.fallback](const Request&, const json&) {
                    return json_text_reply(answer(), fallback);
                  });
  // Whatever is sent with the sync is not read.
  add_web_route(router, state, Method::Post, "/api/workflows/sync", Input::None, [](const Request&, const json&) {
    return json_text_reply(web_console::sync_workflows_json(), kNotOk);
  });
  const BodyRoute writes[] = {
      {"/api/plugins/install", web_console::install_plugin_json},
      {"/api/mcp/packs/install", web_console::install_mcp_pack_json},
      {"/api/workflows/install", web_console::install_workflow_pack_json},
      {"/api/plugins/settings", web_console::save_plugin_settings_json},
      {"/api/plugins/trusted-keys", web_console::update_trusted_keys},
      {"/api/pairing", web_console::update_pairing_json},
  };
  for (const BodyRoute& route : writes)
    add_web_route(router, state, Method::Post, route.path, Input::JsonBody,
                  [answer = route.answer](const Request&, const json& body) {
                    return json_text_reply(answer(body.dump()), kNotOk);
                  });
}

}  // namespace zelt::web_api
