// The console's file browser and editor over HTTP, at admin level: GET /api/files lists a folder,
// GET /api/file reads a file and POST /api/file replaces one, each for the query's `path` inside
// the file root (ai/web_console/files.hpp). Failures of the operation come back inside a 200 reply.
#pragma once

#include "agent/server/router.hpp"
#include "agent/server/web_api/web_api_router.hpp"

namespace zelt::web_api {

// Adds the three routes to `router`; their handlers run on the worker pool (they touch the disk).
void add_file_routes(server::Router& router, const WebApiState& state);

}  // namespace zelt::web_api
