#include "ai/session/delegation/round/delegation_drive.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ai/session/delegation/running_members.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/workflow_sync.hpp"
#include "log/log.hpp"

namespace zelt::delegation {
namespace {

bool confirmations_pending(const session::Session& session) {
  return std::ranges::any_of(session.pending_tool_calls,
                             [](const session::PendingToolCall& call) { return call.delegation_id.has_value(); });
}

bool any_runnable(const session::Session& session) {
  return std::ranges::any_of(session.active_delegations, [&](const auto& entry) {
    return delegation_runnable(entry.second, session.config.task);
  });
}

}  // namespace

std::uint64_t drive_round_cap(const config::AgentTaskSettings& settings, bool workflow_active) {
  const std::uint64_t limit = default_round_limit(settings);
  const std::uint64_t cap = limit > UINT64_MAX / 4 ? UINT64_MAX : limit * 4;
  return std::max<std::uint64_t>(cap, workflow_active ? 64 : 8);
}

bool delegation_runnable(const ActiveDelegation& delegation, const config::AgentTaskSettings& settings) {
  return !stop_requested(*delegation.control) && delegation.tool_rounds < round_limit(delegation, settings) &&
         delegation.total_tool_calls < delegation.max_tool_calls;
}

void start_delegations(session::Session& session, const tools::ToolContext& turn_context,
                       const RoundRequestOptions& options) {
  // With `parallel_delegation` on, delegations are to be driven outside the turn; this build has
  // no such drive, so the turn drives them either way: every delegation the model was told about
  // runs, and its answer reaches the parent in this turn.
  auto& services = session::services_of(session);
  services.expire_delegated_confirmations(session);
  if (session.active_delegations.empty() || confirmations_pending(session)) return;
  publish_running_members(session);

  const std::uint64_t cap = drive_round_cap(session.config.task, session.active_workflow_dag.has_value());
  for (std::uint64_t i = 1; i <= cap && !session.active_delegations.empty() && !confirmations_pending(session); ++i) {
    log::info("ai.delegation",
              fmt::format("📤 委派进行中… 第 {} 轮 · {} 个活跃", i, session.active_delegations.size()));
    run_delegation_round(session, turn_context, TurnWaitHost{}, options);
    session::sync_workflow_state(session);
    if (!any_runnable(session)) break;
  }
  publish_running_members(session);
  // Every delegation ended inside this drive and its result sits in the parent's tool message (or
  // a note) that the model is asked with next, in this same tool round: that request is the
  // summary, so the turn must not go on once more for "all delegations done".
  if (session.active_delegations.empty() && session.pending_delegation_deliveries.empty())
    session.delegation_results_ready = session.delegation_any_failed = false;
}

}  // namespace zelt::delegation
