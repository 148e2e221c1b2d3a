#include "ai/session/pending_call_copy.hpp"

#include "ai/session/session.hpp"
#include "ai/session/session_event.hpp"

namespace zelt::session {

std::optional<PendingCallSnapshot> pending_call_snapshot(const Session& session, const PendingToolCall& call) {
  if (session.decided_call_ids.contains(call.call_id)) return std::nullopt;
  PendingCallSnapshot snapshot;
  snapshot.call = call;
  snapshot.remote_tool_trust_after_approvals =
      offered_trust_uses(session.config.task.remote_tool_trust_after_approvals);
  return snapshot;
}

}  // namespace zelt::session
