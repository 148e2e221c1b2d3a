#include "ai/session/delegation_checkpoint.hpp"

#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "ai/session/delegation/paused_scenes.hpp"
#include "ai/session/delegation/reports.hpp"
#include "ai/session/session.hpp"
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
  std::optional<delegation::ActiveDelegation> taken = delegation::take_active_delegation(session, id);
  if (!taken) return false;
  delegation::ActiveDelegation run = std::move(*taken);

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

  const std::string agent_id = run.agent_id;
  delegation::store_paused_scene(
      session, id,
      delegation::make_paused_scene(std::move(run), progress, kStoppedReason,
                                    std::string(base::prefix_chars(checkpoint, kSceneCheckpointChars)), clock()));
  log::warn("ai.delegation.context", fmt::format("委派 {} 因上下文接近上限暂停（检查点已保存）", agent_id));
  return true;
}

void persist_delegation_state(Session& session) {
  auto saved =
      services_of(session).save_paused_delegations(session, session.conversation_id, session.paused_delegations);
  if (!saved) log::warn("ai.delegation", fmt::format("保存暂停委派失败: {}", saved.error().message));
}

}  // namespace zelt::session
