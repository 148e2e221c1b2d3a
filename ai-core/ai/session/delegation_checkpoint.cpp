#include "ai/session/delegation_checkpoint.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "ai/session/delegation/reports.hpp"
#include "ai/session/session_services.hpp"
#include "base/text_truncate.hpp"
#include "log/log.hpp"

namespace zelt::session {
namespace {

constexpr std::string_view kStoppedReason = "上下文接近窗口上限";
constexpr std::size_t kResultCheckpointChars = 500;
constexpr std::size_t kSceneCheckpointChars = 2000;

std::string status_line(bool english, std::string_view agent_name) {
  return english ? fmt::format("delegation {} paused (context near window limit; resume or split)", agent_name)
                 : fmt::format("委派 {} 已暂停（上下文接近窗口上限，可续跑或拆小）", agent_name);
}

}  // namespace

bool save_delegation_checkpoint(Session& session, std::string_view id, const base::WallClock& clock) {
  const auto found = session.active_delegations.find(std::string(id));
  if (found == session.active_delegations.end()) return false;
  delegation::ActiveDelegation run = std::move(found->second);
  session.active_delegations.erase(found);
  std::erase_if(session.pending_tool_calls,
                [&](const PendingToolCall& call) { return call.delegation_id && *call.delegation_id == id; });

  SessionServices& services = services_of(session);
  const bool english = session.in_english();
  const delegation::DelegationProgress progress = delegation::summarize_delegation_progress(run.messages());
  const std::string report = delegation::paused_delegation_report(progress, english, id, run.tool_rounds,
                                                                  delegation::round_limit(run, session.config.task),
                                                                  delegation::DelegationEnd::PausedByContext);
  const std::string status = status_line(english, run.agent_name);
  const std::string checkpoint = services.delegation_context_checkpoint(session, run);
  const std::string result =
      fmt::format("{}\n\n上下文检查点已保存：{}", report, base::prefix_chars(checkpoint, kResultCheckpointChars));
  services.run_delegation_attempt(session, run, delegation::DelegationEnd::PausedByContext, result, status);

  const std::size_t dropped = std::erase_if(session.paused_delegations, [&](const auto& scene) {
    return scene.first != id && scene.second.delegation.agent_id == run.agent_id;
  });
  if (dropped > 0 && !session.paused_delegations.contains(id))
    log::warn("ai.delegation", fmt::format("暂停现场超出保留上限，丢弃 {} 的旧现场", run.agent_id));

  const std::string agent_id = run.agent_id;
  delegation::PausedDelegation scene;
  scene.stopped_at = base::local_timestamp_at(clock());
  scene.stopped_reason = std::string(kStoppedReason);
  scene.written = progress.files_written;
  scene.last_reply = progress.last_reply;
  scene.checkpoint = std::string(base::prefix_chars(checkpoint, kSceneCheckpointChars));
  scene.calls_at_resume_start = run.calls_at_resume_start;
  scene.resume_count = run.resume_count;
  scene.delegation = std::move(run);
  session.paused_delegations.insert_or_assign(std::string(id), std::move(scene));

  persist_delegation_state(session);
  log::warn("ai.delegation.context", fmt::format("委派 {} 因上下文接近上限暂停（检查点已保存）", agent_id));
  return true;
}

void persist_delegation_state(Session& session) {
  auto saved =
      services_of(session).save_paused_delegations(session, session.conversation_id, session.paused_delegations);
  if (!saved) log::warn("ai.delegation", fmt::format("保存暂停委派失败: {}", saved.error().message));
}

}  // namespace zelt::session
