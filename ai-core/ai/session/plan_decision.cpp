#include "ai/session/plan_decision.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "ai/session/decision_notes.hpp"
#include "ai/session/post_turn.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"

namespace zelt::session {

namespace {

std::int64_t unix_now() {
  const auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return std::max<std::int64_t>(secs, 0);
}

std::size_t log_cap(const Session& session) {
  return std::max<std::size_t>(session.config.memory.decision_log_max_entries, 1);
}

void clear_plan_flags(Session& session, bool approved) {
  session.plan_pending = false;
  session.plan_approved = approved;
  session.plan_carried_over = false;
}

std::string active_model(const Session& session) {
  for (const auto& profile : session.config.api_profiles)
    if (profile.id == session.config.active_api_id) return profile.model;
  return {};
}

}  // namespace

void mark_task_contract_approved(tasks::TaskContract& contract, std::string_view approver, std::int64_t now_unix_secs) {
  contract.approved_by = std::string(approver);
  if (contract.version != std::numeric_limits<decltype(contract.version)>::max()) ++contract.version;
  contract.updated_at = now_unix_secs;
}

std::string approve_plan(Session& session) {
  clear_plan_flags(session, true);
  if (session.task_contract) mark_task_contract_approved(*session.task_contract, "user", unix_now());
  const std::string decision =
      session.execution_plan ? fmt::format("用户批准执行计划 v{}（{} 步）", session.execution_plan->version,
                                           session.execution_plan->steps.size())
                             : std::string("用户批准执行计划");
  append_decision_note(session.conversation.decision_log, conversation::DecisionSource::Contract, decision,
                       log_cap(session));
  services_of(session).sync_workflow_state(session);
  return std::string(kPlanApprovedText);
}

std::string reject_plan(Session& session) {
  session.execution_plan.reset();
  session.task_contract.reset();
  clear_plan_flags(session, false);
  const std::string note(kPlanRejectedNote);
  if (std::find(session.post_turn_notes.begin(), session.post_turn_notes.end(), note) == session.post_turn_notes.end())
    session.post_turn_notes.push_back(note);
  append_decision_note(session.conversation.decision_log, conversation::DecisionSource::User, note, log_cap(session));
  record_deviation(note, active_model(session), fmt::format("soul/{}", session.agent_id), "");
  services_of(session).sync_workflow_state(session);
  return std::string(kPlanRejectedText);
}

}  // namespace zelt::session
