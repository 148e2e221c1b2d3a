#include "agent/server/web_api/catalogue_routes.hpp"

#include <nlohmann/json.hpp>

#include "agent/core/update/install_layout.hpp"
#include "agent/server/web_api/web_reply.hpp"
#include "ai/slash/slash_catalogue.hpp"
#include "ai/web_console/chat_info.hpp"
#include "ai/web_console/task_board.hpp"

namespace zelt::web_api {

using nlohmann::json;
using server::Method;
using server::Request;

void add_catalogue_routes(server::Router& router, const WebApiState& state) {
  add_web_route(router, state, Method::Get, "/api/usage", Input::None, [](const Request&, const json&) {
    return json_text_reply(web_console::usage_summary_json(), json{{"ok", false}});
  });
  add_web_route(router, state, Method::Get, "/api/slash-commands", Input::None, [](const Request&, const json&) {
    return json_text_reply(slash::slash_commands_json(), json{{"commands", json::array()}});
  });
  add_web_route(router, state, Method::Get, "/api/task-board", Input::None, [](const Request&, const json&) {
    return json_text_reply(web_console::task_board_json(), json{{"columns", json::object()}});
  });
  add_web_route(router, state, Method::Get, "/api/update/versions", Input::None, [](const Request&, const json&) {
    const auto current = core::read_current_version();
    return json_reply(200, json{{"current", current ? current->string() : std::string()},
                                {"ok", true},
                                {"versions", core::list_installed_versions()}});
  });
}

}  // namespace zelt::web_api
