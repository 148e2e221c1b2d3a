// The workspace roots over HTTP: GET /api/workspaces (the summary), GET /api/workspaces/browse,
// POST /api/workspaces/authorize and POST /api/workspaces/revoke, each answering the text of its
// operation (ai/web_console/workspaces.hpp) with status 200. Browsing, the summary and revoking
// only read or narrow and are at chat level; authorising widens what the agent may write and is
// at admin level.
#pragma once

#include "agent/server/router.hpp"
#include "agent/server/web_api/web_api_router.hpp"

namespace zelt::web_api {

// Adds the four routes to `router`; their handlers run on the worker pool (they touch the disk).
void add_workspace_routes(server::Router& router, const WebApiState& state);

}  // namespace zelt::web_api
