#include "ai/remote/busy_queue.hpp"

#include <fmt/format.h>

#include "ai/inbox/inbox_registry.hpp"
#include "ai/remote/confirm.hpp"
#include "ai/session/command_channel.hpp"
#include "ai/session/inbox_shadow.hpp"
#include "ai/session/steering_phrases.hpp"
#include "base/utf8.hpp"

namespace zelt::remote {

std::optional<std::string> handle_undo_correction(std::string_view source, std::string_view text) {
  const std::string_view t = base::trim_unicode_space(text);
  if (t != "/undo-corr" && t != "/undo-correction") return std::nullopt;
  const auto restored = inbox::undo_latest_inbox_correction(source);
  if (!restored) return std::string(kNothingToUndo);
  return fmt::format("↩️ 已撤销最近一次更正，排队消息恢复为「{}」", truncate_for_notice(restored->text));
}

std::string enqueue_busy_message(session::RemoteRuntime& runtime, std::string_view source, std::string_view text,
                                 std::optional<std::string_view> message_key) {
  if (auto undo = handle_undo_correction(source, text)) return *undo;
  const std::string_view t = base::trim_unicode_space(text);
  const auto verdict = session::classify_busy_message(t, false, true, is_abort_command(t));
  if (!verdict.kind) return {};
  inbox::InboxKind kind = inbox::InboxKind::Followup;
  inbox::InboxPhase phase = inbox::InboxPhase::NextStep;
  inbox::InboxPriority priority = inbox::InboxPriority::Normal;
  bool abort = false;
  switch (*verdict.kind) {
    case session::BusyMessageClass::Inject: kind = inbox::InboxKind::Inject; break;
    case session::BusyMessageClass::Stop:
      kind = inbox::InboxKind::Steer;
      priority = inbox::InboxPriority::High;
      abort = true;
      break;
    case session::BusyMessageClass::Steer:
      kind = inbox::InboxKind::Steer;
      abort = verdict.urgent;
      break;
    case session::BusyMessageClass::Followup: phase = inbox::InboxPhase::NextTurn; break;
  }
  if (abort && session::remote_turn_awaits_user(runtime, source))
    if (auto turn = session::find_remote_turn(runtime, source)) (void)turn->send(session::Cancel{});
  // A platform that delivers one message twice gives it the same key; the inbox keeps one entry.
  std::optional<std::string> idempotency_key;
  if (message_key) {
    const std::string_view key = base::trim_unicode_space(*message_key);
    if (!key.empty()) idempotency_key = fmt::format("{}:{}", source, key);
  }
  const auto outcome = session::enqueue_inbound_message(source, t, kind, phase, priority, idempotency_key);
  switch (outcome.status) {
    case session::EnqueueOutcome::Status::Failed: return std::string(kBusyQueueUnavailable);
    case session::EnqueueOutcome::Status::Corrected:
      return fmt::format("✏️ 已按更正修改排队中的消息{}；发送 {} 可撤销",
                         outcome.detail ? fmt::format("（{}）", *outcome.detail) : std::string(), "/undo-correction");
    case session::EnqueueOutcome::Status::Queued: break;
  }
  const std::string preview = truncate_for_notice(t);
  return abort ? fmt::format("⚡「{}」已插队打断，当前步骤结束后立即注入", preview)
               : fmt::format("📋「{}」已在任务队列中，当前任务/工具轮次后继续", preview);
}

}  // namespace zelt::remote
