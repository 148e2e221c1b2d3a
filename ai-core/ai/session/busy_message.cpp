#include "ai/session/busy_message.hpp"

#include <utility>

#include <fmt/format.h>

#include "ai/session/confirm_prompt.hpp"
#include "ai/session/confirm_reply.hpp"
#include "ai/session/model_step.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/steering_phrases.hpp"
#include "ai/session/tool_batch_close.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

constexpr std::string_view kBusyMessageLog = "ai.confirm";

std::string choose(const Session& session, std::string_view zh, std::string_view en) {
  return std::string(session.in_english() ? en : zh);
}

bool is_ticket_reply(std::string_view trimmed) {
  return parse_ticket_command(base::to_unicode_lower(trimmed)).has_value();
}

}  // namespace

DuringConfirmAnswer handle_message_during_confirm(Session& session, std::string_view text, bool busy) {
  using Kind = DuringConfirmAnswer::Kind;
  if (session.pending_tool_calls.empty()) return {Kind::NothingParked, {}};
  const auto trimmed = base::trim_unicode_space(text);
  if (trimmed.empty()) return {Kind::TextReply, {}};
  if (looks_like_confirm_reply(trimmed) || parse_confirm_reply(trimmed) || is_ticket_reply(trimmed))
    return {Kind::ConfirmReply, {}};

  const auto verdict = classify_busy_message(trimmed, false, true, false);
  if (verdict.kind == BusyMessageClass::Stop) {
    log::info(kBusyMessageLog, fmt::format("待确认期间收到停止请求：中断批次（{} 项）", session.pending_tool_calls.size()));
    interrupt_pending_batch(session);
    if (session.turn_cancel) session.turn_cancel->store(true);
    return {Kind::TextReply, std::string(kInterruptedCallText)};
  }
  if (verdict.kind == BusyMessageClass::Inject || verdict.kind == BusyMessageClass::Steer) {
    std::string steer = parse_steer_command(trimmed);
    if (verdict.kind == BusyMessageClass::Inject) {
      for (std::string_view prefix : {std::string_view("/inject"), std::string_view("/补充")})
        if (std::string_view(steer).starts_with(prefix)) {
          steer = std::string(base::trim_unicode_space(std::string_view(steer).substr(prefix.size())));
          break;
        }
    }
    if (steer.empty()) return {Kind::TextReply, {}};
    services_of(session).enqueue_steering(session, steer);
    return {Kind::SteeringKept, fmt::format(fmt::runtime(choose(session, "↪ 已记下纠偏（仍待工具确认）：{}",
                                                                "↪ Steering noted (tools still awaiting confirmation): {}")),
                                            steer)};
  }
  if (is_substantive_message(trimmed)) {
    log::info(kBusyMessageLog, fmt::format("待确认期间收到新指示：取消 {} 项待确认，改处理新消息", session.pending_tool_calls.size()));
    interrupt_pending_batch(session);
    session.queued_user_message = std::string(trimmed);
    const auto zh = busy ? "↪ 已取消待确认，改处理：{}" : "↪ 已取消待确认，正在处理：{}";
    const auto en = busy ? "↪ Pending confirmation cancelled; handling instead: {}"
                         : "↪ Pending confirmation cancelled; now handling: {}";
    return {Kind::Cancelled, fmt::format(fmt::runtime(choose(session, zh, en)), trimmed)};
  }
  return {Kind::ConfirmReply, {}};
}

std::string answer_message_while_busy(Session& session, std::string_view text) {
  using Kind = DuringConfirmAnswer::Kind;
  auto& services = services_of(session);
  auto answer = handle_message_during_confirm(session, text, true);
  switch (answer.kind) {
    case Kind::NothingParked: {
      const auto trimmed = base::trim_unicode_space(text);
      if (trimmed.empty()) return {};
      if (looks_like_confirm_reply(trimmed) || parse_confirm_reply(trimmed)) {
        services.enqueue_steering(session, std::string(text));
        return choose(session, "↪ 已记下（当前无待确认，将作为纠偏）", "↪ Noted (nothing pending; recorded as steering)");
      }
      process_inbound_message(session, text, {}, 0);
      return choose(session, "↪ 已收到新消息，正在处理", "↪ New message received; processing");
    }
    case Kind::ConfirmReply:
      return services.resolve_confirm_reply(session, text);
    case Kind::Cancelled: {
      std::string stashed = std::exchange(session.queued_user_message, {});
      if (!base::trim_unicode_space(stashed).empty()) process_inbound_message(session, stashed, {}, 0);
      return std::move(answer.text);
    }
    case Kind::TextReply:
    case Kind::SteeringKept:
      return std::move(answer.text);
  }
  return {};
}

}  // namespace zelt::session
