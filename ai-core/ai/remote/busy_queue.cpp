#include "ai/remote/busy_queue.hpp"

#include <fmt/format.h>

#include "ai/remote/confirm.hpp"
#include "ai/session/command_channel.hpp"
#include "ai/session/session_inbox.hpp"
#include "ai/session/steering_phrases.hpp"
#include "base/utf8.hpp"

namespace zelt::remote {

std::optional<std::string> handle_undo_correction(std::string_view, std::string_view text) {
  const std::string_view t = base::trim_unicode_space(text);
  if (t != "/undo-corr" && t != "/undo-correction") return std::nullopt;
  return std::string(kUndoCorrectionUnavailable);
}

std::string enqueue_busy_message(session::RemoteRuntime& runtime, std::string_view source, std::string_view text,
                                 std::optional<std::string_view> message_key) {
  if (auto undo = handle_undo_correction(source, text)) return *undo;
  const std::string_view t = base::trim_unicode_space(text);
  const auto verdict = session::classify_busy_message(t, false, true, is_abort_command(t));
  if (!verdict.kind) return {};
  session::InboxKind kind = session::InboxKind::Followup;
  bool urgent = false;
  bool abort = false;
  switch (*verdict.kind) {
    case session::BusyMessageClass::Inject: kind = session::InboxKind::Inject; break;
    case session::BusyMessageClass::Stop:
      kind = session::InboxKind::Steer;
      urgent = abort = true;
      break;
    case session::BusyMessageClass::Steer:
      kind = session::InboxKind::Steer;
      abort = verdict.urgent;
      break;
    case session::BusyMessageClass::Followup: break;
  }
  if (abort && session::remote_turn_awaits_user(runtime, source))
    if (auto turn = session::find_remote_turn(runtime, source)) (void)turn->send(session::Cancel{});
  // The platform's message key would let the inbox drop a second delivery; the installed inbox
  // files by source and text, so the key is not passed on.
  (void)message_key;
  const auto inbox = session::installed_durable_inbox();
  if (!inbox || !inbox->enqueue(source, source, kind, urgent, t)) return std::string(kBusyQueueUnavailable);
  const std::string preview = truncate_for_notice(t);
  return abort ? fmt::format("⚡「{}」已插队打断，当前步骤结束后立即注入", preview)
               : fmt::format("📋「{}」已在任务队列中，当前任务/工具轮次后继续", preview);
}

}  // namespace zelt::remote
