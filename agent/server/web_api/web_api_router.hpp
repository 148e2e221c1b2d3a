// The web console's part of the agent server: the route table (every path with its method and
// access level, as data), and the router built from it. Each family registers its handlers with
// `add_web_route`, which runs the steps every handler shares in their order: the framework's
// extraction of the JSON body (refusals before anything else), the access check of the path's
// level, then the handler. A path of the table whose family is not in this build answers 404.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "agent/server/router.hpp"

namespace zelt::web_api {

// Fixed when the server builds its router; either token may be empty (loopback binds only).
struct WebApiState {
  std::string admin_token;
  std::string api_token;
};

// Open: the handler checks nothing; Chat: `check_web_auth`; Admin: `check_admin_auth`.
enum class Access { Open, Chat, Admin };

struct WebRouteSpec {
  server::Method method;
  std::string_view path;
  Access access;
};

// Every route of the web API in the order of registration.
std::span<const WebRouteSpec> web_route_table();

// The access level of `method` on `path`; a route missing from the table is a programming error.
Access web_route_access(server::Method method, std::string_view path);

// What a handler takes besides the request: nothing, or the body's JSON value.
enum class Input { None, JsonBody };

using WebHandler = std::function<server::Response(const server::Request& request, const nlohmann::json& body)>;

// The framework's reading of a route's query (query_reader.hpp: `server::query_extract<T>`): nothing, or
// the refusal that ends the request.
using QueryExtract = std::function<std::optional<server::Response>(const server::Request& request)>;

// How a refused access check is answered: `unauthorized_reply`, or the fixed 401
// {"error":"unauthorized"} of the log routes.
enum class Refusal { Login, Plain };

// Registers `handler` for a route of the table, behind the shared steps above (`body` is null
// for Input::None); `query`, when given, reads the query first of all.
void add_web_route(server::Router& router, const WebApiState& state, server::Method method, std::string path,
                   Input input, WebHandler handler, QueryExtract query = {}, Refusal refusal = Refusal::Login);

// The router of the web API families of this build: the login (behind the login throttle), the
// WeCom callback check, the vault, the file browser, the workspace roots, the configuration
// routes, the managed model choice, the key generation, the market account, the preferences, the
// agents and their default personas, the web chat, the conversations, the log tails, the
// skills and tools, and the extensions (plugins, packs, workflows, trusted keys, pairing).
server::Router web_api_router(const WebApiState& state);

}  // namespace zelt::web_api
