#include "ai/session/delegation/round/tool_calls.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/session/delegation/end.hpp"
#include "ai/session/delegation/paused_scenes.hpp"
#include "ai/session/delegation/round/call_checks.hpp"
#include "ai/session/delegation/round/round_guards.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_reset.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/session_usage.hpp"
#include "ai/session/tool_call_services.hpp"
#include "ai/session/tool_confirmation.hpp"
#include "ai/session/tool_exec/result_markers.hpp"
#include "ai/session/tool_exec/result_processing.hpp"
#include "ai/session/tool_exec/result_shapers.hpp"
#include "ai/session/tool_exec/tool_batch.hpp"
#include "ai/session/turn_tracking.hpp"
#include "ai/tool_catalog/execute/tool_call_entry.hpp"
#include "ai/tool_verify/tool_call_summary.hpp"
#include "log/log.hpp"

namespace zelt::delegation {
namespace {

using json = nlohmann::json;
using session::RoundGuardOutcome;

constexpr std::string_view kToolCallsLog = "ai.delegation";

std::optional<json> parsed_arguments(const chat::ToolCall& call) {
  auto args = json::parse(call.function.arguments, nullptr, false);
  if (args.is_discarded()) return std::nullopt;
  return args;
}

std::string run_automatic_call(session::Session& session, ActiveDelegation& delegation,
                               const tools::ToolContext& turn_context, const std::string& agent_id,
                               const chat::ToolCall& call, const json& args) {
  const auto& name = call.function.name;
  const auto result = tools::dispatch_tool_call_guarded(name, args, session::delegated_call_context(session, turn_context, agent_id));
  std::string text;
  if (result) {
    session::track_tool_call_targets(session, name, args);
    text = *result;
  } else {
    text = fmt::format("工具执行失败: {}", provider::fmt_api_error(result.error()));
  }
  text = session::guard_tool_result_secrets(session.config.secret_guard, session.scheduled_context.has_value(), name,
                                            args, std::move(text));
  auto spilled = session::services_of(session).spill_tool_result(session, name, std::move(text),
                                                                  session.config.memory.max_tool_result_chars, 3000);
  session::add_spill_tokens_saved(session, spilled.saved_chars);
  text = session::fold_repeated_tool_result(delegation.messages(), name, std::move(spilled.text));
  mark_new_information(delegation.progress, text);
  if (auto reminder = take_phase_reminder(delegation, session.in_english())) text += *reminder;
  return text;
}

void queue_call(session::Session& session, const tools::ToolContext& turn_context, std::string_view key,
                const std::string& agent_id, const std::string& agent_name, const chat::ToolCall& call,
                const json& args, std::chrono::steady_clock::time_point now) {
  const auto& name = call.function.name;
  // Summarised by what the call does: a consolidated tool's call reads as its action's tool.
  const auto summary = verify::summarize_tool_call(session::marker_dispatch_name(name, args), args);
  session::PendingToolCall pending(call.id, name, fmt::format("[{}] {}", agent_name, summary.text), args,
                                   static_cast<tools::ToolRisk>(std::min<std::uint8_t>(summary.risk, 2)), agent_id);
  pending.summary_level = summary.risk;
  pending.delegation_id = std::string(key);
  session::issue_tool_call_ticket(session, call.id, name, args, summary.risk, pending.summary);
  if (const auto services = session::tool_call_services(); services->precheck_edit)
    pending.precheck = services->precheck_edit(name, args, turn_context);
  session.pending_tool_calls.push_back(std::move(pending));
  if (const auto secs = session.config.task.remote_confirm_timeout_secs; secs != 0)
    session.parked.delegation_confirm_deadline = now + std::chrono::seconds(secs);
}

std::vector<std::string> distinct(std::vector<std::string> targets) {
  std::set<std::string> seen;
  std::vector<std::string> out;
  for (auto& target : targets)
    if (seen.insert(target).second) out.push_back(std::move(target));
  return out;
}

}  // namespace

void handle_subagent_tool_calls(session::Session& session, const tools::ToolContext& turn_context,
                                std::string_view key, const std::string& agent_id, const std::string& agent_name,
                                const RoundModelReply& reply, std::chrono::steady_clock::time_point now) {
  const auto found = session.active_delegations.find(std::string(key));
  if (found == session.active_delegations.end()) return;
  ActiveDelegation& delegation = found->second;

  chat::ChatMessage assistant;
  assistant.role = "assistant";
  if (reply.text) assistant.content = json(*reply.text);
  assistant.tool_calls = reply.tool_calls;
  assistant.reasoning_content = reply.reasoning;
  delegation.mutable_messages().push_back(std::move(assistant));

  // A call whose arguments are not JSON is fingerprinted by its raw text.
  std::vector<std::optional<json>> arguments;
  std::vector<std::string> fingerprints;
  for (const auto& call : reply.tool_calls) {
    arguments.push_back(parsed_arguments(call));
    fingerprints.push_back(
        session::tool_call_fingerprint(call.function.name, arguments.back() ? *arguments.back() : json(call.function.arguments)));
  }
  // A verdict that ends the delegation ends the handling too (a warning lets it go on).
  const auto ends = [&](const RoundGuardOutcome& verdict) {
    return apply_round_stop_verdict(session, key, agent_name, verdict);
  };
  if (auto loop = session::detect_tool_loop(delegation.recent_fingerprints, fingerprints)) {
    log::warn(kToolCallsLog, fmt::format("委派 {} 检测到严重工具循环", agent_id));
    (void)ends(*loop);
    return;
  }

  const auto& task = session.config.task;
  std::uint64_t automatic = 0;
  std::uint64_t pending = 0;
  for (std::size_t i = 0; i < reply.tool_calls.size(); ++i) {
    if (!arguments[i]) continue;
    const auto& call = reply.tool_calls[i];
    const auto& args = *arguments[i];
    const auto check = check_subagent_call(delegation, call.function.name, args, fingerprints[i], task.delegation,
                                           task.delegation_auto_write_tools);
    if (const auto* refused = std::get_if<CallRefused>(&check)) {
      delegation.mutable_messages().push_back(session::tool_message(call, refused->text));
      continue;
    }
    if (std::get<CallAdmitted>(check).automatic) {
      auto text = run_automatic_call(session, delegation, turn_context, agent_id, call, args);
      delegation.mutable_messages().push_back(session::tool_message(call, std::move(text)));
      ++automatic;
    } else {
      queue_call(session, turn_context, key, agent_id, agent_name, call, args, now);
      ++pending;
    }
  }

  const bool side_effects = std::ranges::any_of(
      reply.tool_calls, [](const chat::ToolCall& call) { return session::tool_has_side_effects(call.function.name); });
  // A round of reading calls does not count against the round limit.
  if (side_effects) ++delegation.tool_rounds;
  const auto targets = distinct(read_targets_of_calls(reply.tool_calls));
  const auto verdict = update_progress_tracker(delegation.progress, side_effects, targets);
  const bool english = session.in_english();
  if (verdict == ProgressVerdict::Warn || verdict == ProgressVerdict::Stop)
    log::warn(kToolCallsLog, fmt::format("delegation no-progress {}: rounds={} repeated_target_rounds={}",
                                         verdict == ProgressVerdict::Stop ? "stop" : "warning",
                                         delegation.progress.stagnant_rounds, delegation.progress.repeat_rounds));
  if (verdict == ProgressVerdict::Stop) {
    (void)ends({RoundGuardOutcome::Kind::Loop, no_progress_stop_text(delegation.progress, english)});
    return;
  }
  if (verdict == ProgressVerdict::Warn &&
      ends({RoundGuardOutcome::Kind::Warn, no_progress_warning_text(delegation.progress, english)}))
    return;
  auto counter = session::check_tool_round_counters(delegation_round_limits(delegation, task),
                                                    delegation_round_counters(delegation), "");
  if (counter.kind != RoundGuardOutcome::Kind::Continue && ends(counter)) return;

  const DelegationBoardUpdate update =
      pending > 0 ? DelegationBoardUpdate{board_update::AwaitingApproval{pending}}
                  : DelegationBoardUpdate{board_update::Tool{fmt::format("{} 项自动工具", automatic), std::string()}};
  update_delegation_board_task(session, key, update);
  auto& registry = *session.delegation_registry;
  set_delegation_registry_state(registry, key, update, delegation.tool_rounds,
                                fmt::format("轮次 {}: {} 自动 + {} 待确认", delegation.tool_rounds, automatic, pending));
  tasks::registry_set_tool_counts(registry, key, delegation.total_tool_calls, delegation.max_tool_calls);
  if (reply.text && !reply.text->empty()) tasks::registry_set_activity(registry, key, *reply.text);
  if (pending > 0)
    log::info(kToolCallsLog, fmt::format("{}: {} 自动 + {} 待确认", agent_name, automatic, pending));
  else if (automatic > 0)
    log::info(kToolCallsLog, fmt::format("{} 自动执行 {} 项工具，继续下一轮", agent_name, automatic));
}

}  // namespace zelt::delegation
