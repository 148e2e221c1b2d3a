// A session's side of the durable inbox: messages for a busy session (desktop steering, remote
// chat lines, answers to delegation authorisation requests) arrive there and are injected into
// the session's steering intake; desktop steering is posted there; the older in-memory steering
// queue moves there; steering that waited too long is expired; the session's entries are listed
// for the status views; and the gray-zone correction check asks the model.
//
// The inbox store itself belongs to the inbox subsystem; it reaches the session through the
// `DurableInbox` interface installed process-wide. When none is installed the durable inbox is
// switched off for the process and every operation here that touches it does nothing and gives
// its empty result. Driver thread, with the session it owns, unless said otherwise.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/config/ai_config.hpp"
#include "ai/inbox/inbox_words.hpp"
#include "ai/provider/routing/correction_check.hpp"
#include "ai/session/session.hpp"
#include "base/error.hpp"

namespace zelt::session {

// The entry words live with the inbox's records; the session names them as its own.
using inbox::InboxKind;
using inbox::InboxPhase;
using inbox::InboxStatus;

// Steering typed on the desktop, and queued desktop input: the two sources the session names.
// "desktop:steer" is a source whose items are of kind Steer, as busy-time steering from any
// other front end is: there is one steering intake, told apart only by where a message came from.
inline constexpr std::string_view kDesktopSteerSource = "desktop:steer";
inline constexpr std::string_view kDesktopQueueSource = "desktop:queue";

// One inbox item as the session reads it.
struct InboxItem {
  std::string id;
  // The inbox (conversation key) the item is filed in.
  std::string inbox_key;
  std::string source;
  InboxKind kind = InboxKind::Followup;
  std::string text;
  // The owner of the item's current claim, when it is claimed.
  std::optional<std::string> claimed_by;
  // Whether the status views offer to withdraw the item; only queued desktop input keeps it.
  bool withdrawable = false;
  bool operator==(const InboxItem&) const = default;
};

// The durable inbox of the process, as the session uses it. Implemented by the inbox subsystem;
// its calls may come from any session's driver thread.
class DurableInbox {
 public:
  virtual ~DurableInbox() = default;
  // Files `text` from `source` in the inbox `inbox_key`; `urgent` asks for delivery ahead of
  // normal items. The stored item, or none when the inbox refused it.
  virtual std::optional<InboxItem> enqueue(std::string_view inbox_key, std::string_view source, InboxKind kind,
                                           bool urgent, std::string_view text) = 0;
  // The open items of the inbox `inbox_key`, at most `limit` of them, oldest first.
  virtual std::vector<InboxItem> list_entries(std::string_view inbox_key, std::size_t limit) = 0;
  // Marks the item used by `owner`; the error text says why it could not be.
  virtual Result<void> mark_complete(const InboxItem& item, std::string_view owner) = 0;
  // Turns pending steering older than `ttl_ms` into follow-ups for the next turn; how many.
  virtual std::size_t expire_steering(std::uint64_t ttl_ms) = 0;
};

// Installs the process's durable inbox (null switches it off again). Any thread.
void install_durable_inbox(std::shared_ptr<DurableInbox> inbox);
// The installed inbox, or null when the durable inbox is switched off. Any thread.
std::shared_ptr<DurableInbox> installed_durable_inbox();

// The words of a remote message that stop the parked batch outright.
bool is_remote_stop_word(std::string_view trimmed_body);

// Hands `item` to the session: INFO "kind={} source={} id={}" under "inbox.inject"; a context
// supplement goes to the steering intake behind "（用户补充上下文，无需直接回复）\n"; desktop
// steering goes there without its steering command word; any other non-blank body is, in order,
// a stop word ("6", "/abort", "中止", "中断": the parked batch interrupted, the delegations told
// "用户远程打断", the fixed stop text steered), a stop request (interrupted, "用户远程打断纠偏",
// its steering text or the fixed batch text), or else steering: a body starting with "!" or "！"
// first interrupts the delegations ("用户感叹号打断"), a "/steer" or "/纠偏" command longer than
// five bytes steers its text, an answer to a delegation authorisation becomes a System notice
// sent to the remote chat under "授权回执", anything else steers as it is. The item is then
// marked complete by "driver"; a failure is logged under "inbox.complete".
void inject_inbox_item(Session& session, DurableInbox& inbox, const InboxItem& item);

// Files `text` as desktop steering in the inbox of the session's agent label; true when the inbox
// took it. False when the durable inbox is off.
bool post_steering_to_inbox(Session& session, std::string_view text, bool urgent);

// Moves the older steering queue into the inbox, in order. At the first text the inbox refuses,
// logs WARN "旧 steering 迁移失败，保留剩余 {n} 条" under "inbox.migration_failed" and puts that
// text and every later one back into the queue with flag 0. Nothing when the inbox is off.
void migrate_legacy_steering(Session& session);

// The inbox part of the steering expiry: steering entries older than `minutes` (as milliseconds,
// saturating) become follow-ups; how many. 0 for 0 minutes or when the inbox is off.
std::size_t expire_inbox_steering(std::uint64_t minutes);

// The whole steering expiry with the session's `inbox_steer_ttl_mins`: 0 for a TTL of 0; for n
// expired entries a System notice "⏳ {n} 条纠偏等待超过 {ttl} 分钟，已转为下一回合处理。" (English:
// "⏳ {n} steer message(s) waited over {ttl} min; moved to the next turn."). Gives n.
std::size_t expire_stale_steering(Session& session);

// The session's inbox entries for its shared state: those of the conversation id (the agent id
// when there is none), then of the agent label when it differs, each item once; only queued
// desktop input stays withdrawable. Empty when the inbox is off.
std::vector<InboxItem> session_inbox_view(const Session& session);

// The verdict of the gray-zone correction check: 0 not a correction, 1 a correction, 2 none.
// Asks the classifier only while corrections are on with `gray_llm` set; INFO
// "correction={} confidence={}" under "ai.correction.gray_llm"; a verdict with a confidence below
// 0.7 counts as none. Blocking for at most the classifier's short wait; any thread.
std::uint8_t gray_correction_check(const config::AiConfig& config, std::string_view text, std::string_view context,
                                   const provider::CorrectionCompletion& complete =
                                       provider::failover_correction_completion(),
                                   std::chrono::milliseconds wait = provider::kCorrectionWait);

}  // namespace zelt::session
