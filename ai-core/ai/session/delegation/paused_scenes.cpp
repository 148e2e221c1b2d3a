#include "ai/session/delegation/paused_scenes.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ai/session/delegation/reports.hpp"
#include "ai/session/delegation_checkpoint.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "i18n/localisation.hpp"
#include "log/log.hpp"

namespace zelt::delegation {
namespace {

constexpr std::string_view kPausedScenesLog = "ai.delegation";
constexpr std::string_view kUserPauseReason = "用户请求暂停";
constexpr std::string_view kUserPauseNotice = "common-core-deleg-paused-heading";
constexpr std::size_t kSceneCheckpointChars = 2000;

// Ends the attempt of `run` (already taken out of the running delegations) as the resumable `end`
// with the paused report, and stores its scene: the shared steps of the user's pause and the
// budget pause.
void pause_into_scene(session::Session& session, std::string_view key, ActiveDelegation run, DelegationEnd end,
                      std::string_view status, std::string_view stopped_reason, const base::WallClock& clock) {
  const DelegationProgress progress = summarize_delegation_progress(run.messages());
  const std::string report = paused_delegation_report(progress, session.in_english(), key, run.tool_rounds,
                                                      round_limit(run, session.config.task), end);
  session::services_of(session).run_delegation_attempt(session, run, end, report, status);

  const std::string_view summary = base::trim_unicode_space(
      base::prefix_chars(base::trim_unicode_space(run.rolling_summary), kSceneCheckpointChars));
  std::string checkpoint = summary.empty() ? progress.last_reply : std::string(summary);
  store_paused_scene(session, key,
                     make_paused_scene(std::move(run), progress, stopped_reason, std::move(checkpoint), clock()));
}

}  // namespace

PausedDelegation make_paused_scene(ActiveDelegation run, const DelegationProgress& progress,
                                   std::string_view stopped_reason, std::string checkpoint, base::WallTime at) {
  PausedDelegation scene;
  scene.stopped_at = base::local_timestamp_at(at);
  scene.stopped_reason = std::string(stopped_reason);
  scene.written = progress.files_written;
  scene.last_reply = progress.last_reply;
  scene.checkpoint = std::move(checkpoint);
  scene.calls_at_resume_start = run.calls_at_resume_start;
  scene.resume_count = run.resume_count;
  scene.delegation = std::move(run);
  return scene;
}

std::optional<std::string> resolve_active_delegation_key(const session::Session& session, std::string_view id) {
  const auto& table = session.active_delegations;
  if (table.contains(std::string(id))) return std::string(id);
  const std::string prefix = fmt::format("{}:", id);
  for (const auto& [key, run] : table)
    if (key.starts_with(prefix)) return key;
  return std::nullopt;
}

std::optional<ActiveDelegation> take_active_delegation(session::Session& session, std::string_view key) {
  const auto found = session.active_delegations.find(std::string(key));
  if (found == session.active_delegations.end()) return std::nullopt;
  ActiveDelegation run = std::move(found->second);
  session.active_delegations.erase(found);
  std::erase_if(session.pending_tool_calls, [&](const session::PendingToolCall& call) {
    return call.delegation_id && *call.delegation_id == key;
  });
  return run;
}

void store_paused_scene(session::Session& session, std::string_view key, PausedDelegation scene) {
  const std::string& agent_id = scene.delegation.agent_id;
  const std::size_t dropped = std::erase_if(session.paused_delegations, [&](const auto& stored) {
    return stored.first != key && stored.second.delegation.agent_id == agent_id;
  });
  if (dropped > 0 && !session.paused_delegations.contains(key))
    log::warn(kPausedScenesLog, fmt::format("暂停现场超出保留上限，丢弃 {} 的旧现场", agent_id));
  session.paused_delegations.insert_or_assign(std::string(key), std::move(scene));
  session::persist_delegation_state(session);
}

bool pause_delegation_for_user(session::Session& session, std::string_view id, const base::WallClock& clock) {
  const std::optional<std::string> key = resolve_active_delegation_key(session, id);
  if (!key) return false;
  std::optional<ActiveDelegation> run = take_active_delegation(session, *key);
  if (!run) return false;
  const auto& tag = session.in_english() ? i18n::en_us_tag() : i18n::zh_cn_tag();
  const std::string status = i18n::translate_key_with_args(tag, kUserPauseNotice, {{"agent", run->agent_name}});
  pause_into_scene(session, *key, std::move(*run), DelegationEnd::PausedByUser, status, kUserPauseReason, clock);
  return true;
}

bool apply_round_stop_verdict(session::Session& session, std::string_view map_key, std::string_view agent_label,
                              const session::RoundGuardOutcome& verdict) {
  return apply_round_stop_verdict(session, map_key, agent_label, verdict, base::system_wall_clock());
}

bool apply_round_stop_verdict(session::Session& session, std::string_view map_key, std::string_view agent_label,
                              const session::RoundGuardOutcome& verdict, const base::WallClock& clock) {
  using Kind = session::RoundGuardOutcome::Kind;
  const auto found = session.active_delegations.find(std::string(map_key));
  if (found == session.active_delegations.end()) return true;
  const session::RoundGuardAnswer answer =
      session::apply_round_guard_outcome(found->second.mutable_messages(), verdict);
  if (answer.next != session::RoundGuardAnswer::Next::Stop) return false;

  ActiveDelegation run = std::move(*take_active_delegation(session, map_key));
  if (verdict.kind == Kind::Loop) {
    session::services_of(session).run_delegation_attempt(session, run, DelegationEnd::Failed, answer.text,
                                                         fmt::format("委派 {} 失败（循环上限）", agent_label));
    return true;
  }
  const std::string status = session.in_english()
                                 ? fmt::format("delegation {} paused (tool budget exhausted; resumable)", agent_label)
                                 : fmt::format("委派 {} 已暂停（工具预算用尽，可续跑）", agent_label);
  pause_into_scene(session, map_key, std::move(run), DelegationEnd::StoppedByLimit, status, answer.text, clock);
  return true;
}

void interrupt_delegation(session::Session& session, std::string_view reason) {
  std::vector<std::string> keys;
  for (const auto& [key, run] : session.active_delegations) keys.push_back(key);
  for (const auto& key : keys) {
    std::optional<ActiveDelegation> run = take_active_delegation(session, key);
    if (!run) continue;
    request_stop(*run->control);
    log::warn(kPausedScenesLog, fmt::format("打断终止委派 {}: {}", run->agent_id, reason));
    session::services_of(session).run_delegation_attempt(session, *run, DelegationEnd::CancelledAll, reason,
                                                         "委派已打断");
  }
}

void drain_delegation_control_queue(session::Session& session, const std::function<void(std::string)>& notice) {
  std::vector<session::DelegationControlEntry> entries;
  {
    std::lock_guard lock(session.delegation_control_queue->mu);
    entries.swap(session.delegation_control_queue->entries);
  }
  for (const auto& entry : entries) {
    std::string receipt =
        session::services_of(session).handle_delegation_control(session, entry.action, entry.target, entry.argument);
    if (receipt.empty()) continue;
    log::info(kPausedScenesLog, fmt::format("控制回执: {}", receipt));
    if (notice) notice(std::move(receipt));
  }
}

nlohmann::json active_delegation_view(std::string_view key, const ActiveDelegation& run) {
  return {{"delegation_id", key},
          {"agent_id", run.agent_id},
          {"agent_name", run.agent_name},
          {"task", run.task},
          {"tool_rounds", run.tool_rounds},
          {"total_tool_calls", run.total_tool_calls},
          {"calls_at_resume_start", run.calls_at_resume_start}};
}

nlohmann::json paused_delegation_view(std::string_view key, const PausedDelegation& scene) {
  const ActiveDelegation& run = scene.delegation;
  nlohmann::json view = {{"delegation_id", key},
                         {"agent_id", run.agent_id},
                         {"agent_name", run.agent_name},
                         {"task", run.task},
                         {"stopped_reason", scene.stopped_reason},
                         {"stopped_at", scene.stopped_at},
                         {"last_reply", scene.last_reply},
                         {"checkpoint", scene.checkpoint},
                         {"resume_count", scene.resume_count},
                         {"tool_rounds", run.tool_rounds},
                         {"total_tool_calls", run.total_tool_calls},
                         {"max_resumes", kMaxResumes},
                         {"written", scene.written}};
  view["work_item_id"] = run.work_item_id ? nlohmann::json(*run.work_item_id) : nlohmann::json(nullptr);
  return view;
}

}  // namespace zelt::delegation
