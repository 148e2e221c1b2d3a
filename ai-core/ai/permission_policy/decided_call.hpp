// The decided tool call: a parked call the user approved passes a second set of checks (repeats
// and its ticket, the access request's grant, the team coordinator rule, the tenant policy) and
// then runs, every outcome written to the ticket, the turn journal, the permission audit, the
// conversation and the log. Also the start-up installation of the response loop's slots that
// park a call for the user and decide it. Log targets `ai.tool_grant`, `ai.team`,
// `ai.permission`.
//
// The session's driver thread (or the thread of the terminal chat that drives the session); the
// tenant scope, the turn grant suppression switch and the turn context it changes are values of
// that thread and are put back at every exit.
#pragma once

#include <cstddef>
#include <optional>

#include "ai/permissions/coordinator_calls.hpp"
#include "ai/session/tool_call_services.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::permission_policy {

// Runs the parked call at `index` that the user approved: the call's result; an error result when
// the call was answered without running (no call at that position, a refused ticket); none when
// it was refused here (a failed grant, the team rule, a policy denial) or skipped as a repeat.
std::optional<tools::ToolCallResult> run_decided_tool_call(session::Session& session, std::size_t index,
                                                           const session::DecidedCallContext& context);

// The context a decided call of the session runs under when its caller gives none.
session::DecidedCallContext session_decided_context(const session::Session& session);

// Parks a call for the user: its one-line summary (with the ticket line when a ticket is issued
// for a high-risk call in a project with an organisation), risk and arguments.
void park_tool_call(session::Session& session, const chat::ToolCall& call, nlohmann::json args);

// Fills the response loop's slots at start-up: the turn's tool state, whether a call needs
// confirmation, parking, the decided call and the rejection; and the session services'
// decided-call road.
void install_decided_tool_calls();

}  // namespace zelt::permission_policy
