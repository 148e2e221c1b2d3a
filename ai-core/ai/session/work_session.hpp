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

#include "ai/tasks/workflow_dag.hpp"
#include "base/record/record.hpp"

namespace zelt::session {

struct Session;

// What the session is doing with the work in hand: none, working on it, or set aside for a
// detour. Written as the names stand.
enum class WorkPhase { None, Active, Detour };

constexpr auto record_words(record::of<WorkPhase>) {
  return record::words<WorkPhase>("WorkSessionPhase", "None", "Active", "Detour");
}

// The goal the work is pinned to.
struct WorkSessionPin {
  std::string label;
  std::string summary;
  bool operator==(const WorkSessionPin&) const = default;
};

constexpr auto record_fields(record::of<WorkSessionPin>) {
  return record::describe<WorkSessionPin>("WorkSessionPin", record::field("label", &WorkSessionPin::label),
                                          record::field("summary", &WorkSessionPin::summary));
}

// A sub-agent's result that has not reached the parent turn yet and is delivered again later.
struct PendingDelegationDelivery {
  std::string agent_id;
  std::string agent_name;
  std::optional<std::string> parent_call_id;
  std::string body;
  std::uint32_t attempts = 0;
  std::int64_t created_at_secs = 0;
  std::int64_t next_retry_at_secs = 0;
  bool operator==(const PendingDelegationDelivery&) const = default;
};

constexpr auto record_fields(record::of<PendingDelegationDelivery>) {
  using R = PendingDelegationDelivery;
  using record::field;
  return record::describe<R>("PendingDelegationDelivery", field("agent_id", &R::agent_id),
                             field("agent_name", &R::agent_name), field("parent_call_id", &R::parent_call_id),
                             field("body", &R::body), field("attempts", &R::attempts, record::default_value),
                             field("created_at_secs", &R::created_at_secs, record::default_value),
                             field("next_retry_at_secs", &R::next_retry_at_secs, record::default_value));
}

struct WorkSessionState {
  WorkPhase phase = WorkPhase::None;
  std::optional<WorkSessionPin> pin;
  std::optional<std::int64_t> detour_started_at;
  std::uint32_t detour_turn_count = 0;
  std::optional<tasks::WorkflowDag> active_workflow_dag;
  std::vector<PendingDelegationDelivery> pending_delegation_deliveries;
  bool operator==(const WorkSessionState&) const = default;
};

constexpr auto record_fields(record::of<WorkSessionState>) {
  using R = WorkSessionState;
  using record::field;
  return record::describe<R>("WorkSessionState", record::defaults, field("phase", &R::phase),
                             field("pin", &R::pin, record::default_value),
                             field("detour_started_at", &R::detour_started_at, record::default_value),
                             field("detour_turn_count", &R::detour_turn_count),
                             field("active_workflow_dag", &R::active_workflow_dag, record::default_value),
                             field("pending_delegation_deliveries", &R::pending_delegation_deliveries));
}

// The session's six work-session fields as a record (for saving the conversation, forking and
// checkpoints).
WorkSessionState work_session_snapshot(const Session& session);

// Puts the record's six values into the session (an empty record clears them), then hands
// pending delegation deliveries to the delegation code at once (SessionServices::
// inject_delegation_results). Driver thread.
void restore_work_session(Session& session, WorkSessionState state);

}  // namespace zelt::session
