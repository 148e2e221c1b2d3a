#include "ai/session/tool_exec/decided_outcome.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "ai/provider/ledgers/usage_ledger.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/session_usage.hpp"
#include "ai/session/tool_batch_close.hpp"
#include "ai/session/tool_confirmation.hpp"
#include "ai/session/tool_exec/call_repetition.hpp"
#include "ai/session/tool_exec/post_batch.hpp"
#include "ai/session/tool_exec/result_markers.hpp"
#include "ai/session/tool_exec/result_processing.hpp"
#include "ai/session/tool_exec/result_shapers.hpp"
#include "ai/tool_catalog/execute/ide_front_end.hpp"
#include "base/hash.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

constexpr std::uint8_t kDecisionApproved = 1;
constexpr std::uint8_t kDecisionRejected = 2;

void note_resumption(Session& session) {
  if (session.pending_tool_calls.empty() && services_of(session).has_delegations_in_progress(session))
    session.parked.delegation_resume_pending = true;
}

chat::ChatMessage tool_message_for(const PendingToolCall& call, std::string text) {
  chat::ToolCall tool_call;
  tool_call.id = call.call_id;
  tool_call.function.name = call.tool_name;
  return tool_message(tool_call, std::move(text));
}

// The tool message, the parked call removed and the batch committed: how every road here ends.
void answer_and_close(Session& session, const PendingToolCall& call, std::string text) {
  session.mutable_history().push_back(tool_message_for(call, std::move(text)));
  remove_pending_tool_call(session, call.call_id);
  commit_tool_batch_results(session);
}

}  // namespace

std::expected<std::optional<PendingToolCall>, provider::ApiError> skip_duplicate_tool_call(Session& session,
                                                                                           std::size_t index) {
  if (index >= session.pending_tool_calls.size()) return std::unexpected(provider::ApiError::other("无效确认项"));
  auto& services = services_of(session);
  PendingToolCall call = session.pending_tool_calls[index];
  log::info("ai.tool", fmt::format("用户批准: `{}` · {}", call.tool_name, call.summary));

  if (auto ticket = session.parked.call_tickets.find(call.call_id); ticket != session.parked.call_tickets.end()) {
    if (auto reason = services.check_ticket_for_call(ticket->second, call.tool_name, call.arguments)) {
      log::warn("ai.ticket", fmt::format("拒绝执行: {}", *reason));
      session.mutable_ui_messages().push_back(chat::ui_text_message(chat::UiRole::System, "🎫 已拒绝执行：" + *reason));
      services.record_tool_decision_event(session, call.call_id, call.tool_name, call.arguments, kDecisionRejected,
                                          *reason);
      remove_pending_tool_call(session, call.call_id);
      write_back_approval_ticket(session, call.call_id, "rejected", *reason);
      return std::unexpected(provider::ApiError::permission(std::move(*reason)));
    }
  }

  const auto signature = services.tool_call_signature(call.tool_name, call.arguments);
  // Without signatures (no repetition check in this build) every approved call runs.
  const auto& recent = session.call_repetition.recent_calls;
  if (signature.empty() ||
      static_cast<std::size_t>(std::ranges::count(recent, signature)) < repeat_limit(call.tool_name, call.arguments)) {
    if (!signature.empty()) record_call_signature(session, call.tool_name, call.arguments, signature);
    session.parked.executing_call_ids.insert(call.call_id);
    return call;
  }

  log::warn("ai.tool", fmt::format("用户批准但跳过重复工具 `{}`", call.tool_name));
  services.record_tool_decision_event(session, call.call_id, call.tool_name, call.arguments, kDecisionApproved,
                                      "duplicate skipped");
  refuse_tool_call(session, call.call_id, call.tool_name, call.arguments, "已用相同参数执行过");
  if (call.delegation_id)
    services.handle_delegation_tool_result(session, *call.delegation_id, call.call_id, call.tool_name,
                                           "⚠️ 已用相同参数执行过，本次跳过。请基于已有结果继续，勿重复相同操作。");
  if (call.tool_name == "send_email")
    session.pending_system_notes.push_back(
        "（系统提示：该邮件已用相同参数发送过，请勿再次调用 send_email。请根据上方工具结果向用户确认是否已送达。）");
  remove_pending_tool_call(session, call.call_id);
  write_back_approval_ticket(session, call.call_id, "executed", "duplicate skipped");
  commit_tool_batch_results(session);
  note_resumption(session);
  return std::optional<PendingToolCall>{};
}

void record_tool_outcome(Session& session, std::string_view call_id, PendingToolCall call, DecidedOutcome outcome) {
  auto& services = services_of(session);
  session.parked.executing_call_ids.erase(std::string(call_id));
  const bool parked = std::ranges::any_of(session.pending_tool_calls,
                                          [&](const PendingToolCall& p) { return p.call_id == call_id; });
  if (!parked) {
    // The turn was interrupted while the call ran: the model never sees this result.
    const bool ok = outcome.has_value();
    const auto text = ok ? fmt::format("✅ 已执行（回合中断，结果不再注入模型上下文）：{}", base::truncate_with_note(outcome->text, 400))
                         : fmt::format("❌ 执行失败: {}", provider::fmt_api_error(outcome.error()));
    services.journal_tool_outcome(session, call_id, call.tool_name, call.arguments, text, ok ? "ok" : "error");
    session.mutable_ui_messages().push_back(
        chat::ui_text_message(chat::UiRole::System, fmt::format("后台工具 `{}` 执行结果：{}", call.tool_name, text)));
    return;
  }
  services.note_plan_tool_call(session, call_id, call.tool_name, call.arguments);
  if (!outcome) {
    const auto text = provider::fmt_api_error(outcome.error());
    log::warn("ai.tool", fmt::format("工具执行失败: {}", text));
    services.note_plan_step_result(session, call_id, call.tool_name, false, base::prefix_chars(text, 60));
    services.note_tool_outcome(session, call.tool_name, call.arguments, text, false);
    if (call.delegation_id) {
      apply_tool_result(session, call, text, false);
      return;
    }
    auto masked = guard_tool_result_secrets(session.config.secret_guard, session.scheduled_context.has_value(),
                                            call.tool_name, call.arguments, text);
    services.journal_tool_outcome(session, call_id, call.tool_name, call.arguments, masked, "error");
    answer_and_close(session, call, std::move(masked));
    return;
  }
  services.note_plan_step_result(session, call_id, call.tool_name, true, base::prefix_chars(outcome->text, 60));
  services.note_tool_outcome(session, call.tool_name, call.arguments, outcome->text, true);
  if (outcome->route_note) session.parked.route_note = outcome->route_note;
  session.app_actions.insert(session.app_actions.end(), outcome->ide_actions.begin(), outcome->ide_actions.end());
  apply_tool_result(session, call, std::move(outcome->text), true);
}

void apply_tool_result(Session& session, const PendingToolCall& call, std::string text, bool success) {
  auto& services = services_of(session);
  const auto& tool = call.tool_name;
  const auto dispatch_name = marker_dispatch_name(tool, call.arguments);
  services.journal_tool_outcome(session, call.call_id, tool, call.arguments, text, success ? "ok" : "error");

  if (auto handled = services.handle_session_control_marker(session, text, tool)) {
    session.mutable_ui_messages().push_back(chat::ui_text_message(chat::UiRole::System, handled->for_user));
    text = std::move(handled->for_model);
  }
  if (auto requested = tools::pdf_export_request(tool, text)) {
    session.app_actions.push_back(std::move(requested->action));
    text = std::move(requested->confirmation);
  }

  // The delegation markers (single, batch with its workflow run, control) act here through the
  // same routine as on the first road; their reply replaces the marker.
  bool delegated = false;
  text = apply_delegation_markers(session, dispatch_name, call.call_id, std::move(text), delegated);
  // A checkpoint action runs here as on the first road; its reply replaces the marker.
  text = apply_checkpoint_marker(session, dispatch_name, std::move(text));

  constexpr std::string_view kTaskBoard = "__TASK_BOARD__\n";
  if (text.starts_with(kTaskBoard) && marker_produced_by(ResultMarker::TaskBoard, dispatch_name)) {
    const auto parts = split_marker_lines(std::string_view(text).substr(kTaskBoard.size()), 6);
    std::array<std::string, 6> fields;
    std::ranges::copy(parts, fields.begin());
    auto answer = services.apply_task_board_update(session, fields);
    std::string reply;
    if (answer) {
      if (*answer) session.mutable_ui_messages().push_back(chat::ui_text_message(chat::UiRole::System, std::move(**answer)));
      services.sync_workflow_state(session);
      reply = fmt::format("📋 任务进度已更新: {} {}", fields[0], fields[1]);
    } else {
      reply = std::move(answer.error());
    }
    answer_and_close(session, call, std::move(reply));
    return;
  }
  constexpr std::string_view kPlan = "__EXECUTION_PLAN__\n";
  if (text.starts_with(kPlan) && marker_produced_by(ResultMarker::ExecutionPlan, dispatch_name)) {
    auto answer = services.apply_execution_plan_update(session, std::string_view(text).substr(kPlan.size()));
    // The plan tool's reply, accepted or refused, is what the model reads.
    answer_and_close(session, call, answer ? std::move(*answer) : std::move(answer.error()));
    return;
  }

  log::info("ai.tool", fmt::format("✓ `{}` 执行完成", tool));
  text = guard_tool_result_secrets(session.config.secret_guard, session.scheduled_context.has_value(), tool,
                                   call.arguments, std::move(text));
  text = apply_image_marker(session, dispatch_name, std::move(text));
  auto spilled = services.spill_tool_result(session, tool, std::move(text), session.config.memory.max_tool_result_chars, 3000);
  if (spilled.saved_chars > 0) {
    add_spill_tokens_saved(session, spilled.saved_chars);
    log::info("ai.tool", fmt::format("结果已外置: {} 字符 → memory", spilled.saved_chars));
  }
  text = fold_repeated_tool_result(session.history(), tool, std::move(spilled.text));
  const auto trimmed = base::trim_unicode_space(text);
  if (!trimmed.empty() && !trimmed.starts_with("已跳过（") && !trimmed.starts_with("工具执行失败") &&
      session.seen_result_digests.insert(base::sha256_hex_full(trimmed)).second &&
      session.novel_result_count != std::numeric_limits<std::uint64_t>::max())
    ++session.novel_result_count;
  const std::string delivered = call.delegation_id ? text : std::string();
  answer_and_close(session, call, std::move(text));
  if (session.pending_tool_calls.empty()) inject_tool_screenshots(session);
  if (call.delegation_id) {
    services.handle_delegation_tool_result(session, *call.delegation_id, call.call_id, tool, delivered);
    log::info("ai.delegation", fmt::format("工具结果已路由到委派 {}", *call.delegation_id));
  }
  note_resumption(session);
}

}  // namespace zelt::session
