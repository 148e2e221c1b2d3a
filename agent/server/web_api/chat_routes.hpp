// The web chat of the console and the panel, at chat level: POST /api/chat/web sends a message
// (a new job, the answer to the job's pending prompt, or steering for the running job), GET
// /api/chat/job polls a job, POST /api/chat/abort stops one and POST /api/chat/confirm answers its
// confirmation or watchdog prompt; and around the chat GET /api/chat/status, GET /api/chat/meta
// and POST /api/chat/test, and the open GET /api/agents and GET /api/agents/soul-default that the
// chat page reads before anyone signs in (with GET /api/chat/meta). The handlers keep no state: the jobs are the remote runtime's
// (ai/remote/web_jobs.hpp) and never wait for a turn; the profile test waits for its one model
// call, on the worker pool.
#pragma once

#include "agent/server/router.hpp"
#include "agent/server/web_api/web_api_router.hpp"

namespace zelt::web_api {

void add_chat_routes(server::Router& router, const WebApiState& state);

}  // namespace zelt::web_api
