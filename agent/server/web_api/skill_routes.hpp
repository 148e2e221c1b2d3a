// The console's skills and tools routes, all at the admin level: GET /api/skills (the skill
// catalogue), POST /api/skills and POST /api/skills/toggle (every change to skills, steered by the
// body alone, which both hand on unchanged), GET /api/tools (the built-in tools) and POST
// /api/tools (the reload of the tool plugins; no body read). The work is the console operations'
// (ai/web_console/catalogs.hpp, skill_actions.hpp); an answer that does not read as JSON gives the
// route's fallback.
#pragma once

#include "agent/server/router.hpp"
#include "agent/server/web_api/web_api_router.hpp"

namespace zelt::web_api {

void add_skill_routes(server::Router& router, const WebApiState& state);

}  // namespace zelt::web_api
