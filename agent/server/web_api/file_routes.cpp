#include "agent/server/web_api/file_routes.hpp"

#include <nlohmann/json.hpp>

#include "agent/server/query_reader.hpp"
#include "agent/server/web_api/route_queries.hpp"
#include "agent/server/web_api/web_reply.hpp"
#include "ai/web_console/files.hpp"

namespace zelt::web_api {

namespace {

using nlohmann::json;
using server::Method;
using server::Request;

// The query's `path`, already read by the framework step; the empty text when absent.
std::string requested_path(const Request& request) {
  auto query = server::read_query<PathQuery>(request);
  return query ? query->path.value_or("") : std::string();
}

}  // namespace

void add_file_routes(server::Router& router, const WebApiState& state) {
  const QueryExtract path_query = server::query_extract<PathQuery>;
  add_web_route(
      router, state, Method::Get, "/api/files", Input::None,
      [](const Request& request, const json&) {
        return json_text_reply(web_console::list_files_json(requested_path(request)), json::object());
      },
      path_query);
  add_web_route(
      router, state, Method::Get, "/api/file", Input::None,
      [](const Request& request, const json&) {
        return json_text_reply(web_console::read_file_json(requested_path(request)), json::object());
      },
      path_query);
  add_web_route(
      router, state, Method::Post, "/api/file", Input::JsonBody,
      [](const Request& request, const json& body) {
        return json_text_reply(web_console::write_file_json(requested_path(request), body.dump()), json{{"ok", true}});
      },
      path_query);
}

}  // namespace zelt::web_api
