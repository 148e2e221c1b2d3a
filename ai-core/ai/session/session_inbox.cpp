#include "ai/session/session_inbox.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "ai/inbox/inbox_owner_lock.hpp"
#include "ai/inbox/inbox_registry.hpp"
#include "ai/session/active_conversation.hpp"
#include "ai/session/busy_steering.hpp"
#include "ai/session/inbox_shadow.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_binding.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/steering_phrases.hpp"
#include "ai/session/tool_batch_close.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

constexpr std::string_view kInjectTarget = "inbox.inject";
constexpr std::string_view kCompleteTarget = "inbox.complete";
constexpr std::string_view kMigrationTarget = "inbox.migration_failed";
constexpr std::string_view kGrayTarget = "ai.correction.gray_llm";

constexpr std::string_view kSupplementHead = "（用户补充上下文，无需直接回复）\n";
constexpr std::string_view kStopWordSteer = "用户已中断当前任务，请停止当前步骤并根据最新指示调整。";
constexpr std::string_view kStopBatchSteer = "用户已中断当前待确认/执行批次，请根据上下文调整后续步骤。";

// How many entries one source contributes to the session's view.
constexpr std::size_t kViewEntriesPerSource = 8;
constexpr float kGrayConfidence = 0.7f;

// The session's steering intake: the text reaches the conversation at this step.
void steer(Session& session, std::string text) { services_of(session).inject_steering(session, std::move(text)); }

void interrupt(Session& session, std::string_view reason) {
  interrupt_pending_batch(session);
  services_of(session).interrupt_delegation(session, reason);
}

bool starts_with_bang(std::string_view body) { return body.starts_with("!") || body.starts_with("！"); }

bool is_steer_command(std::string_view body) {
  return body.size() > 5 && (body.starts_with("/steer") || body.starts_with("/纠偏"));
}

void inject_remote_body(Session& session, std::string_view body) {
  auto& services = services_of(session);
  if (is_remote_stop_word(body)) {
    interrupt(session, "用户远程打断");
    steer(session, std::string(kStopWordSteer));
    return;
  }
  if (is_stop_request(body)) {
    interrupt(session, "用户远程打断纠偏");
    std::string text = parse_steer_command(body);
    steer(session, text.empty() ? std::string(kStopBatchSteer) : std::move(text));
    return;
  }
  if (starts_with_bang(body)) services.interrupt_delegation(session, "用户感叹号打断");
  if (is_steer_command(body)) {
    steer(session, parse_steer_command(body));
  } else if (auto answer = services.handle_delegation_auth_reply(session, body)) {
    session.mutable_ui_messages().push_back(chat::ui_text_message(chat::UiRole::System, *answer));
    send_to_remote_sink(session.remote_sink, *answer, "授权回执");
  } else {
    steer(session, std::string(body));
  }
}

// The open entries of the inbox `key`, oldest first, at most kViewEntriesPerSource.
std::vector<InboxItem> open_inbox_items(std::string_view key) {
  std::vector<InboxItem> items;
  inbox::with_inbox_store(key, [&](inbox::InboxStore& store) {
    std::vector<const inbox::InboxEntry*> open;
    for (const auto& [id, entry] : store.entries)
      if (entry.status == InboxStatus::Pending || entry.status == InboxStatus::Claimed) open.push_back(&entry);
    std::sort(open.begin(), open.end(), [](const inbox::InboxEntry* a, const inbox::InboxEntry* b) {
      return std::tie(a->created_at_unix_ms, a->id) < std::tie(b->created_at_unix_ms, b->id);
    });
    if (open.size() > kViewEntriesPerSource) open.resize(kViewEntriesPerSource);
    for (const inbox::InboxEntry* entry : open)
      items.push_back({entry->id, std::string(key), entry->source, entry->kind, entry->text, entry->claimed_by,
                       entry->status == InboxStatus::Pending});
  });
  return items;
}

}  // namespace

bool SessionServices::durable_inbox_installed() { return inbox::durable_inbox_installed(); }

bool is_remote_stop_word(std::string_view body) {
  return body == "6" || body == "/abort" || body == "中止" || body == "中断";
}

void inject_inbox_item(Session& session, const InboxItem& item) {
  log::info(kInjectTarget, fmt::format("kind={} source={} id={}", record::word(item.kind), item.source, item.id));
  if (item.kind == InboxKind::Inject) {
    steer(session, std::string(kSupplementHead) + item.text);
  } else if (item.source == kDesktopSteerSource) {
    steer(session, parse_steer_command(item.text));
  } else if (const std::string_view body = base::trim_unicode_space(item.text); !body.empty()) {
    inject_remote_body(session, body);
  }
  if (!inbox_shadow_mark_complete(item.inbox_key, item.id, "driver"))
    report_shadow_mismatch(kCompleteTarget, 1, 0, item.id);
}

void migrate_legacy_steering(Session& session) {
  if (!inbox::durable_inbox_installed()) return;
  std::vector<std::string> texts = std::exchange(session.steering_queue, {});
  session.steering_mirrored.clear();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (mirror_desktop_steer(session, texts[i], InboxPriority::High)) continue;
    log::warn(kMigrationTarget, fmt::format("旧 steering 迁移失败，保留剩余 {} 条", texts.size() - i));
    for (std::size_t j = i; j < texts.size(); ++j) {
      session.steering_queue.push_back(std::move(texts[j]));
      session.steering_mirrored.push_back(false);
    }
    return;
  }
}

std::size_t expire_inbox_steering(std::uint64_t minutes) {
  if (minutes == 0 || !inbox::durable_inbox_installed()) return 0;
  constexpr std::uint64_t kMinuteMs = 60000;
  const std::uint64_t ttl_ms = minutes > std::numeric_limits<std::uint64_t>::max() / kMinuteMs
                                   ? std::numeric_limits<std::uint64_t>::max()
                                   : minutes * kMinuteMs;
  return inbox::expire_inbox_steers(ttl_ms).size();
}

std::size_t SessionServices::expire_waiting_steering(Session&, std::uint64_t minutes) {
  return expire_inbox_steering(minutes);
}

std::size_t expire_stale_steering(Session& session) {
  const std::uint64_t ttl = session.config.task.inbox_steer_ttl_mins;
  if (ttl == 0) return 0;
  const std::size_t expired = services_of(session).expire_waiting_steering(session, ttl);
  if (expired == 0) return 0;
  std::string notice = session.in_english()
                           ? fmt::format("⏳ {} steer message(s) waited over {} min; moved to the next turn.", expired, ttl)
                           : fmt::format("⏳ {} 条纠偏等待超过 {} 分钟，已转为下一回合处理。", expired, ttl);
  session.mutable_ui_messages().push_back(chat::ui_text_message(chat::UiRole::System, std::move(notice)));
  return expired;
}

std::vector<InboxItem> session_inbox_view(const Session& session) {
  if (!inbox::durable_inbox_installed()) return {};
  std::vector<std::string> keys;
  keys.push_back(session.conversation_id.empty() ? session.agent_id : session.conversation_id);
  if (std::string label = session_agent_label(session); label != keys.front()) keys.push_back(std::move(label));
  std::vector<InboxItem> out;
  std::set<std::string, std::less<>> seen;
  for (const auto& key : keys) {
    for (InboxItem& item : open_inbox_items(key)) {
      if (!seen.insert(item.id).second) continue;
      if (item.source != kDesktopQueueSource) item.withdrawable = false;
      out.push_back(std::move(item));
    }
  }
  return out;
}

std::uint8_t gray_correction_check(const config::AiConfig& config, std::string_view text, std::string_view context,
                                   const provider::CorrectionCompletion& complete, std::chrono::milliseconds wait) {
  if (!config.correction.enabled || !config.correction.gray_llm) return 2;
  const provider::CorrectionJudgement judged = provider::judge_correction_with_timeout(config, context, text, complete, wait);
  if (judged.verdict == 2) return 2;
  log::info(kGrayTarget, fmt::format("correction={} confidence={}", judged.verdict, judged.confidence));
  return judged.confidence >= kGrayConfidence ? judged.verdict : 2;
}

}  // namespace zelt::session
