// The coordinator's delegation rule of a team session: when the session speaks as the coordinator
// of the team it is bound to, and the user allowed delegation for the current project, the
// coordinator hands work to the team's members instead of doing it itself. The tool batch and
// the gate of approved calls ask it before a call runs; which tools stay allowed is theirs to
// decide. Driver thread.
#pragma once

#include <optional>
#include <string_view>

#include "ai/agent_org/org_definition.hpp"

namespace zelt::session {

struct Session;

// True when the lower-cased `message` contains one of the phrases by which a user asks the agent
// to do the work itself ("亲自", "do it yourself", "don't delegate" and the like); plain substring
// containment, so a passing mention counts as well.
bool message_declines_delegation(std::string_view message);

// The organisation of the team whose coordinator must delegate, when every condition holds in
// this order: the session's organisation and team ids are set and equal; no scheduled task runs;
// delegation is allowed for the current project root; the current user message does not decline
// delegation; the organisation loads from the project root (SessionServices::resolve_current_org,
// a failure meaning no); it has more than one role; its coordinator names one of them; and that
// role's agent (resolved through the built-in and custom agent profiles, else as written) is the
// session's agent. None otherwise.
std::optional<agent_org::OrgDefinition> team_delegation_required(Session& session);

}  // namespace zelt::session
