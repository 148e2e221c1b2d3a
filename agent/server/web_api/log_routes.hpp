// The last lines of the agent's two log files over HTTP, at admin level: GET /api/logs/app and
// GET /api/logs/chat with the query's `tail` (default 200, no upper bound), answered
// {"path","lines"}; a refused caller gets the fixed 401 {"error":"unauthorized"}. The whole file
// is read on the worker pool while the log writer may append to it.
#pragma once

#include "agent/server/router.hpp"
#include "agent/server/web_api/web_api_router.hpp"

namespace zelt::web_api {

void add_log_routes(server::Router& router, const WebApiState& state);

}  // namespace zelt::web_api
