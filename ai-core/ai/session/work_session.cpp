#include "ai/session/work_session.hpp"

#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"

namespace zelt::session {

WorkSessionState work_session_snapshot(const Session& session) {
  return WorkSessionState{
      .phase = session.work_phase,
      .pin = session.work_pin,
      .detour_started_at = session.detour_started_at,
      .detour_turn_count = session.detour_turn_count,
      .active_workflow_dag = session.active_workflow_dag,
      .pending_delegation_deliveries = session.pending_delegation_deliveries,
  };
}

void restore_work_session(Session& session, WorkSessionState state) {
  session.work_phase = state.phase;
  session.work_pin = std::move(state.pin);
  session.detour_started_at = state.detour_started_at;
  session.detour_turn_count = state.detour_turn_count;
  session.active_workflow_dag = std::move(state.active_workflow_dag);
  session.pending_delegation_deliveries = std::move(state.pending_delegation_deliveries);
  if (!session.pending_delegation_deliveries.empty()) services_of(session).inject_delegation_results(session);
}

}  // namespace zelt::session
