#include "ai/eval_replay/replay_session.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "ai/conversation/conversation_snapshot.hpp"
#include "ai/provider_error/api_error.hpp"
#include "ai/session/conversation_switch.hpp"
#include "ai/session/model_step.hpp"
#include "ai/session/new_session.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/tool_confirmation.hpp"
#include "ai/session/turn_loop.hpp"
#include "ai/session/turn_tail.hpp"

namespace zelt::eval_replay {
namespace {

// The name of the restarted conversation when the session had none.
constexpr std::string_view kRestartConversationId = "eval-restart";
// How long a restart waits for the saved snapshot, polling every 20 ms.
constexpr auto kSnapshotWait = std::chrono::seconds(2);
constexpr auto kSnapshotPoll = std::chrono::milliseconds(20);

}  // namespace

session::Session make_replay_session(const config::AiConfig& config, std::string agent_id) {
  auto session = session::new_session(config);
  session.agent_id = std::move(agent_id);
  return session;
}

void approve_replay_plan(session::Session& session, const ReplayServerHandles& server) {
  (void)session::services_of(session).approve_plan_execution(session);
  if (server.approval_flag) server.approval_flag->store(true);
}

void restart_replay_session(session::Session& old, const config::AiConfig& config) {
  if (old.conversation_id.empty()) old.conversation_id = std::string(kRestartConversationId);
  session::persist_conversation(old);
  const auto deadline = std::chrono::steady_clock::now() + kSnapshotWait;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto snapshot = conversation::load_conversation_snapshot(old.conversation_id);
    if (snapshot && std::ranges::any_of(snapshot->api_messages, [](const auto& m) { return m.has_tool_calls(); }))
      break;
    std::this_thread::sleep_for(kSnapshotPoll);
  }
  auto fresh = make_replay_session(config, old.agent_id);
  fresh.conversation_id = old.conversation_id;
  session::restore_conversation_snapshot(fresh, fresh.conversation_id);
  old = std::move(fresh);
}

void run_replay_turn(session::Session& session, const config::AiConfig& config, std::string_view agent_id,
                     const config::AgentProfile& profile, const base::CancelFlag& cancel,
                     std::optional<std::string>& turn_error, bool auto_approve) {
  session::TurnRequest request;
  request.config = config;
  request.agent_profile = profile;
  const session::TurnSink sink = [](const session::TurnEvent&) {};
  for (int rounds = 0;; ++rounds) {
    session.turn_cancel = cancel;
    auto outcome = session::drive_turn(session, request, agent_id, std::nullopt, std::nullopt, sink, cancel);
    if (!outcome) turn_error = provider::fmt_api_error(outcome.error());
    if (!auto_approve || session.pending_tool_calls.empty() || rounds >= kMaxReplayApprovalRounds) return;
    (void)session::approve_all_pending(session);
  }
}

}  // namespace zelt::eval_replay
