#include "ai/session/busy_steering.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "ai/config/config_queries.hpp"
#include "ai/inbox/inbox_owner_lock.hpp"
#include "ai/ingress/correction_detection.hpp"
#include "ai/ingress/correction_rewrite.hpp"
#include "ai/session/active_conversation.hpp"
#include "ai/session/decision_notes.hpp"
#include "ai/session/inbox_shadow.hpp"
#include "ai/session/post_turn.hpp"
#include "ai/session/confirm_prompt.hpp"
#include "ai/session/message_text.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_inbox.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/steering_phrases.hpp"
#include "ai/session/tool_exec/post_batch.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

// Most inbox entries injected at one step.
constexpr std::size_t kStepClaimLimit = 16;

bool is_correction(std::string_view text) {
  return is_stop_request(text) || is_correction_message(text) || is_emphatic_message(text);
}

void record_correction_traces(Session& session, std::string_view text) {
  std::string note = fmt::format("用户纠偏：{}", text);
  auto& notes = session.post_turn_notes;
  if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(note);
  append_decision_note(session.conversation.decision_log, conversation::DecisionSource::User, text,
                       std::max<std::size_t>(session.config.memory.decision_log_max_entries, 1));
  const config::ApiProfile* profile = config::active_api_profile(session.config);
  record_deviation(note, profile ? std::string_view(profile->model) : std::string_view(),
                   fmt::format("soul/{}", session.agent_id), "");
}

// Drops the oldest queued text; its inbox copy goes too when it had one and the inbox is there.
void drop_oldest_queued(Session& session) {
  session.steering_queue.erase(session.steering_queue.begin());
  const bool mirrored = !session.steering_mirrored.empty() && session.steering_mirrored.front();
  if (!session.steering_mirrored.empty()) session.steering_mirrored.erase(session.steering_mirrored.begin());
  if (!mirrored || !inbox::durable_inbox_installed()) return;
  const std::size_t discarded = shadow_discard_first(session_agent_label(session), kDesktopSteerSource,
                                                     inbox::InboxKind::Steer, 1, "steering_overflow");
  report_shadow_mismatch("discard.desktop_steer", 1, discarded, "");
}

void forward_to_delegations(Session& session, std::string_view text) {
  if (session.active_delegations.empty() || !session.delegation_steering) return;
  DelegationSteeringMailbox& mailbox = *session.delegation_steering;
  std::lock_guard lock(mailbox.mu);
  if (mailbox.broken) return;
  if (mailbox.entries.size() >= kDelegationSteeringLimit) mailbox.entries.erase(mailbox.entries.begin());
  mailbox.entries.push_back({std::string(text), std::nullopt});
}

InboxItem item_of(std::string_view key, const inbox::InboxEntry& entry) {
  InboxItem item;
  item.id = entry.id;
  item.inbox_key = std::string(key);
  item.source = entry.source;
  item.kind = entry.kind;
  item.text = entry.text;
  item.claimed_by = entry.claimed_by;
  return item;
}

}  // namespace

bool reset_pending_request(CurrentRequest& request) {
  const bool pending = request.pending.has_value();
  request.pending.reset();
  request.text.clear();
  request.terms.clear();
  if (pending) request.events.push_back({"reset", true});
  return pending;
}

bool mirror_desktop_steer(Session& session, std::string_view text, inbox::InboxPriority priority) {
  if (!inbox::durable_inbox_installed()) return false;
  return shadow_enqueue(session_agent_label(session), kDesktopSteerSource, inbox::InboxKind::Steer,
                        inbox::InboxPhase::NextStep, priority, text)
      .has_value();
}

void enqueue_steering(Session& session, std::string_view raw) {
  const std::string_view text = base::trim_unicode_space(raw);
  if (text.empty()) return;
  if (is_correction(text)) record_correction_traces(session, text);

  const bool installed = inbox::durable_inbox_installed();
  if (!installed && session.steering_queue.size() >= kSteeringQueueLimit) drop_oldest_queued(session);
  const bool mirrored = mirror_desktop_steer(session, text, inbox::InboxPriority::Normal);
  if (installed) {
    if (!mirrored) ZELT_LOG_WARN("inbox.shadow", "on 模式纠偏入队失败：消息不会进入旧 steering 队列");
  } else {
    session.steering_queue.emplace_back(text);
    session.steering_mirrored.push_back(mirrored);
  }
  forward_to_delegations(session, text);
  session.mutable_ui_messages().push_back(chat::ui_text_message(chat::UiRole::User, fmt::format("{}{}", kSteeringEchoPrefix, text)));
}

namespace {

// The steering waiting for the session, through its steering intake; with `remote_chat` also the
// busy-queue entries of the remote source the turn runs for.
void take_in_waiting_steering(Session& session, bool remote_chat) {
  if (inbox::durable_inbox_installed()) {
    // Steering the user typed is for their chat, never for a scheduled task run of the same agent.
    if (session.scheduled_context) return;
    const std::string key = session_agent_label(session);
    for (const auto& entry :
         shadow_claim_source(key, inbox::InboxPhase::NextStep, kDesktopSteerSource, "driver", kStepClaimLimit))
      inject_inbox_item(session, item_of(key, entry));
    // A remote chat's busy-time messages wait in the inbox its source names.
    const std::string& remote = session.remote_source;
    if (remote_chat && session.remote_source_present && !base::is_unicode_blank(remote) &&
        inbox_key_or_default(remote) != key)
      for (const auto& entry :
           shadow_claim_source(remote, inbox::InboxPhase::NextStep, remote, "driver", kStepClaimLimit))
        inject_inbox_item(session, item_of(inbox_key_or_default(remote), entry));
    return;
  }
  if (session.steering_queue.empty()) return;
  const auto texts = std::exchange(session.steering_queue, {});
  const auto flags = std::exchange(session.steering_mirrored, {});
  auto& services = services_of(session);
  for (const auto& text : texts) services.inject_steering(session, text);
  const auto mirrored = static_cast<std::size_t>(std::count(flags.begin(), flags.end(), true));
  if (mirrored == 0) return;
  const std::size_t consumed =
      shadow_consume_first(session_agent_label(session), kDesktopSteerSource, inbox::InboxKind::Steer, mirrored);
  report_shadow_mismatch("inject.desktop_steer", mirrored, consumed, "");
}

}  // namespace

void inject_waiting_steering(Session& session) { take_in_waiting_steering(session, true); }

void settle_turn_steering(Session& session) {
  // Calls waiting for an answer keep the turn open: its next step takes the steering.
  if (!session.pending_tool_calls.empty()) return;
  take_in_waiting_steering(session, false);
}

void SessionServices::flush_turn_steering(Session& session) { settle_turn_steering(session); }

void clear_message_queue(Session& session) {
  const std::string followup_key =
      base::is_unicode_blank(session.conversation_id) ? session.agent_id : session.conversation_id;
  const std::size_t followups =
      shadow_discard_pending(followup_key, kDesktopQueueSource, inbox::InboxKind::Followup, "queue_cleared");
  const std::size_t steering =
      shadow_discard_pending_any_kind(session_agent_label(session), kDesktopSteerSource, "queue_cleared");
  ZELT_LOG_INFO("inbox.discard", "清空 Pending: followup={} steer/inject={}", followups, steering);
  reset_pending_request(session.current_request);
}

std::optional<std::string> compose_correction_note(std::string_view current_instruction, std::string_view steering,
                                                   bool correction_enabled, bool steering_enabled) {
  if (!correction_enabled || !steering_enabled) return std::nullopt;
  const ingress::CorrectionAssessment assessment =
      ingress::score_correction(current_instruction, steering, std::nullopt, false);
  if (assessment.band == ingress::CorrectionBand::New) return std::nullopt;
  const ingress::CorrectionRewrite rewrite = ingress::apply_correction(current_instruction, steering, assessment);
  const auto arrow = [](const std::string& from, const std::string& to) { return fmt::format("{} → {}", from, to); };
  std::optional<std::string> change;
  if (rewrite.slot_change && !rewrite.slot_change->new_value.empty()) {
    const auto& slot = *rewrite.slot_change;
    change = slot.old_value && *slot.old_value != slot.new_value ? arrow(*slot.old_value, slot.new_value)
                                                                 : slot.new_value;
  } else if (assessment.old_value && assessment.new_value && *assessment.old_value != *assessment.new_value) {
    change = arrow(*assessment.old_value, *assessment.new_value);
  }
  const std::string head = change ? fmt::format("（这是对当前正在执行的指令的更正：{}；", *change)
                                  : std::string("（这是对当前正在执行的指令的更正；");
  return fmt::format("{}\n{}以此为准，不要回滚已完成的工具。若当前工具目标已失效，请先停下并说明。）", steering, head);
}

void SessionServices::enqueue_steering(Session& session, std::string text) { session::enqueue_steering(session, text); }

void SessionServices::inject_steering(Session& session, std::string text) {
  std::optional<std::string> instruction = session.current_user_text;
  if (!instruction) instruction = last_user_text(session.history());
  const auto& config = session.config;
  auto note = compose_correction_note(instruction.value_or(""), text, config.correction.enabled,
                                      config.task.steering_enabled);
  inject_or_defer_user_text(session, wrap_steering_note(note ? *note : text));
}

}  // namespace zelt::session
