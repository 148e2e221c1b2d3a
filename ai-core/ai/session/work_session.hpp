// The state of the work a session does in a conversation besides its messages: the work phase, a
// pinned goal, a detour from it, the active workflow and the sub-agent results still to be
// delivered. Stored with the conversation under `work_session`; every key may be missing and the
// whole record then takes its default (phase None, nothing pinned, no detour, no workflow, no
// deliveries).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ai/conversation/conversation_snapshot.hpp"

namespace zelt::session {

struct Session;

// The records are the conversation store's; the session keeps their values as its own fields.
using WorkPhase = conversation::WorkSessionPhase;
using conversation::PendingDelegationDelivery;
using conversation::WorkSessionPin;
using conversation::WorkSessionState;

// The session's six work-session fields as a record (for saving the conversation, forking and
// checkpoints).
WorkSessionState work_session_snapshot(const Session& session);

// Puts the record's six values into the session (an empty record clears them), then hands
// pending delegation deliveries to the delegation code at once (SessionServices::
// inject_delegation_results). Driver thread.
void restore_work_session(Session& session, WorkSessionState state);

}  // namespace zelt::session
