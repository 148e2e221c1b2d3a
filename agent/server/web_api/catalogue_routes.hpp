// The console's catalogue views on the main server: token usage, the slash commands and the task
// board (admin level), each the service's JSON text with a fixed value in place of an answer that
// does not parse, and the installed versions (admin level), built here from the install layout.
// The agents and an agent's default persona are the chat family's (chat_routes.hpp).
#pragma once

#include "agent/server/router.hpp"
#include "agent/server/web_api/web_api_router.hpp"

namespace zelt::web_api {

void add_catalogue_routes(server::Router& router, const WebApiState& state);

}  // namespace zelt::web_api
