#include "ai/session/delegation/round/delegation_drive.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ai/session/delegation/paused_scenes.hpp"
#include "ai/session/delegation/running_members.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/session_trace.hpp"
#include "ai/session/tool_exec/tool_batch.hpp"
#include "ai/session/workflow_sync.hpp"
#include "log/log.hpp"

namespace zelt::delegation {
namespace {

constexpr std::string_view kLog = "ai.delegation";
constexpr std::uint32_t kMaxBackgroundPasses = 60;
// A sub-agent whose fingerprint count stays the same this many times in a row is reported.
constexpr std::uint32_t kLoopRepeats = 2;

bool confirmations_pending(const session::Session& session) {
  return std::ranges::any_of(session.pending_tool_calls,
                             [](const session::PendingToolCall& call) { return call.delegation_id.has_value(); });
}

bool any_runnable(const session::Session& session) {
  return std::ranges::any_of(session.active_delegations, [&](const auto& entry) {
    return delegation_runnable(entry.second, session.config.task);
  });
}

// A "delegation" line of the session trace (written only with `task.session_trace` on).
void trace(const session::Session& session, std::string_view phase) {
  session::trace_delegation_event(session.config, session.agent_id, phase);
}

// Hands the mailbox's steering to the running delegations: an untargeted text to each as a
// correction, a text for one agent to that agent as the user's words. Texts for an agent that
// runs nothing are taken all the same.
void inject_mailbox_steering(session::Session& session) {
  if (!session.delegation_steering) return;
  std::vector<session::DelegationSteer> items;
  {
    std::lock_guard lock(session.delegation_steering->mu);
    items.swap(session.delegation_steering->entries);
  }
  if (items.empty()) return;
  for (auto& [key, run] : session.active_delegations) {
    for (const session::DelegationSteer& item : items) {
      std::string text;
      if (!item.target_agent) {
        text = fmt::format("（主线纠偏：{}。请立即按此调整，勿重复此前做法。）", item.text);
      } else if (*item.target_agent == run.agent_id) {
        text = fmt::format("（用户对你说：{}。请先直接回应这条消息，再继续当前任务；不要把它当成新任务。）", item.text);
        run.user_message_forwarded = true;
      } else {
        continue;
      }
      run.mutable_messages().push_back(chat::text_message("user", std::move(text)));
    }
  }
  log::info(kLog, fmt::format("🛟 主线纠偏已注入 {} 条", items.size()));
}

// The loop watch of one drive: per delegation its fingerprint count and how often in a row it
// was found unchanged, and the delegations already reported.
struct LoopWatch {
  std::map<std::string, std::pair<std::size_t, std::uint32_t>, std::less<>> seen;
  std::set<std::string, std::less<>> warned;
};

// Tells the parent model (not the sub-agent) about every delegation that newly looks stuck.
void watch_for_loops(session::Session& session, LoopWatch& watch) {
  std::vector<std::string> warnings;
  for (const auto& [key, run] : session.active_delegations) {
    if (run.total_tool_calls == 0) continue;
    const std::size_t count = run.recent_fingerprints.size();
    auto [entry, first] = watch.seen.try_emplace(key, count, 1);
    if (!first) {
      auto& [stored, repeats] = entry->second;
      if (stored == count) {
        ++repeats;
      } else {
        stored = count;
        repeats = 0;
      }
    }
    const std::uint32_t repeats = entry->second.second;
    if (repeats <= kLoopRepeats || watch.warned.contains(key)) continue;
    watch.warned.insert(key);
    std::string warning = fmt::format("⚠️ 子 Agent「{}」疑似陷入循环（连续 {} 轮工具调用全部重复），可纠偏或建议中止",
                                      run.agent_name, repeats);
    log::info(kLog, warning);
    warnings.push_back(std::move(warning));
  }
  for (const std::string& warning : warnings)
    session.mutable_history().push_back(
        chat::text_message("user", fmt::format("（系统提示：{}。请向用户说明并决定纠偏或中止该委派。）", warning)));
}

// Steps 5 to 14 of both forms: rounds until the table is empty, a delegated call waits for the
// user, no delegation is runnable or the cap is reached.
void drive_rounds(session::Session& session, const tools::ToolContext& turn_context, const RoundWaitHost& host,
                  const RoundRequestOptions& options, const std::function<void()>& each_iteration) {
  trace(session, "start");
  const std::uint64_t cap = drive_round_cap(session.config.task, session.active_workflow_dag.has_value());
  LoopWatch watch;
  for (std::uint64_t i = 1; i <= cap && !session.active_delegations.empty() && !confirmations_pending(session); ++i) {
    if (each_iteration) each_iteration();
    inject_mailbox_steering(session);
    watch_for_loops(session, watch);
    log::info(kLog, fmt::format("📤 委派进行中… 第 {} 轮 · {} 个活跃", i, session.active_delegations.size()));
    run_delegation_round(session, turn_context, host, options);
    session::sync_workflow_state(session);
    if (!any_runnable(session)) break;
  }
  publish_running_members(session);
  session.parked.delegation_resume_pending = false;
  trace(session, "end");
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
  if (session.config.task.parallel_delegation) return;
  auto& services = session::services_of(session);
  services.expire_delegated_confirmations(session);
  if (session.active_delegations.empty() || confirmations_pending(session)) return;
  publish_running_members(session);
  services.expire_delegated_confirmations(session);
  if (confirmations_pending(session)) {
    session.parked.delegation_resume_pending = false;
    return;
  }
  drive_rounds(session, turn_context, TurnWaitHost{}, options, {});
  // Every delegation ended inside this drive and its result sits in the parent's tool message (or
  // a note) that the model is asked with next, in this same tool round: that request is the
  // summary, so the turn must not go on once more for "all delegations done".
  if (session.active_delegations.empty() && session.pending_delegation_deliveries.empty())
    session.delegation_results_ready = session.delegation_any_failed = false;
}

std::uint32_t run_background_delegations(session::Session& session, const RoundWaitHost& host,
                                         const BackgroundDriveHooks& hooks, const RoundRequestOptions& options) {
  auto& services = session::services_of(session);
  std::uint32_t passes = 0;
  while (passes < kMaxBackgroundPasses) {
    drain_delegation_control_queue(session, hooks.notice);
    services.expire_delegated_confirmations(session);
    if (!session.parked.delegation_resume_pending) break;
    ++passes;
    publish_running_members(session);
    if (session.active_delegations.empty()) {
      session.parked.delegation_resume_pending = false;
      continue;
    }
    services.expire_delegated_confirmations(session);
    if (confirmations_pending(session)) {
      session.parked.delegation_resume_pending = false;
      continue;
    }
    // No client is attached: the sub-agents' automatic calls run under the session's own context.
    drive_rounds(session, session::session_tool_context(session), host, options, hooks.each_iteration);
  }
  return passes;
}

}  // namespace zelt::delegation
