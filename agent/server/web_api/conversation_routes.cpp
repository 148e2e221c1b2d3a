#include "agent/server/web_api/conversation_routes.hpp"

#include <nlohmann/json.hpp>

#include "agent/server/web_api/json_body.hpp"
#include "agent/server/query_reader.hpp"
#include "agent/server/web_api/route_queries.hpp"
#include "agent/server/web_api/web_reply.hpp"
#include "ai/web_console/conversations.hpp"

namespace zelt::web_api {

namespace {

using nlohmann::json;
using server::Method;
using server::Request;

}  // namespace

void add_conversation_routes(server::Router& router, const WebApiState& state) {
  add_web_route(
      router, state, Method::Get, "/api/conversations", Input::None,
      [](const Request& request, const json&) {
        const auto query = server::read_query<ConversationsQuery>(request);
        const std::string agent = query ? query->agent.value_or("assistant") : std::string("assistant");
        return json_text_reply(web_console::list_conversations_json(agent), json::object());
      },
      server::query_extract<ConversationsQuery>);
  add_web_route(
      router, state, Method::Get, "/api/conversation", Input::None,
      [](const Request& request, const json&) {
        const auto query = server::read_query<IdQuery>(request);
        const std::optional<std::string> id = query ? query->id : std::nullopt;
        return json_text_reply(web_console::conversation_messages_json(id), json::object());
      },
      server::query_extract<IdQuery>);
  add_web_route(router, state, Method::Post, "/api/conversation/new", Input::JsonBody,
                [](const Request&, const json& body) {
                  const std::optional<std::string> title = body_text_member(body, "title");
                  return json_text_reply(web_console::new_conversation_json(body_text_member(body, "agent").value_or("assistant"),
                                                                            title),
                                         json::object());
                });
  add_web_route(router, state, Method::Post, "/api/conversation/delete", Input::JsonBody,
                [](const Request&, const json& body) {
                  return json_text_reply(web_console::delete_conversation_json(body_text_member(body, "id").value_or("")),
                                         json{{"ok", true}});
                });
}

}  // namespace zelt::web_api
