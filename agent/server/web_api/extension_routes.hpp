// The console's extensions on the main server, all admin level: the overview of plugins, MCP
// packs and workflows, the plugin market and settings, the trusted signing keys, the installers,
// the copy of scheduled workflows into the task schedule, and the pairing of chat users. Each
// route hands its work to one console operation and answers its JSON text with status 200 (also
// when it carries `ok` false), a fixed value in place of an answer that does not parse. A body
// that is not JSON is refused by the framework before the access check; the sync reads none.
#pragma once

#include "agent/server/router.hpp"
#include "agent/server/web_api/web_api_router.hpp"

namespace zelt::web_api {

void add_extension_routes(server::Router& router, const WebApiState& state);

}  // namespace zelt::web_api
