// The console's conversation side bar over HTTP, at chat level: GET /api/conversations lists an
// agent's conversations, GET /api/conversation shows one, POST /api/conversation/new starts one
// and POST /api/conversation/delete deletes one (ai/web_console/conversations.hpp). Failures of
// the operations come back inside a 200 reply.
#pragma once

#include "agent/server/router.hpp"
#include "agent/server/web_api/web_api_router.hpp"

namespace zelt::web_api {

void add_conversation_routes(server::Router& router, const WebApiState& state);

}  // namespace zelt::web_api
