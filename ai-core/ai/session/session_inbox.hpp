// A session's side of the durable inbox: messages for a busy session (desktop steering, remote
// chat lines, answers to delegation authorisation requests) arrive there and are injected into
// the session's steering intake; the older in-memory steering queue moves there; steering that
// waited too long is expired; the session's entries are listed for the status views; and the
// gray-zone correction check asks the model.
//
// The inbox is the process's registry of open inboxes (inbox_shadow.hpp). In a process that does
// not own the inbox every operation here that touches it does nothing and gives its empty result.
// Driver thread, with the session it owns, unless said otherwise.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/config/ai_config.hpp"
#include "ai/inbox/inbox_words.hpp"
#include "ai/provider/routing/correction_check.hpp"

namespace zelt::session {

struct Session;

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
// completed by "driver" in the inbox `item.inbox_key`; a failed completion is reported as the
// mismatch "inbox.complete" (old 1, inbox 0, the id as detail).
void inject_inbox_item(Session& session, const InboxItem& item);

// Moves the in-memory steering queue into the inbox, in order, as urgent desktop steering. At the
// first text the inbox refuses, logs WARN "旧 steering 迁移失败，保留剩余 {n} 条" under
// "inbox.migration_failed" and puts that text and every later one back into the queue, unmirrored.
// Nothing when the inbox is off.
void migrate_legacy_steering(Session& session);

// The inbox part of the steering expiry: steering entries at least `minutes` old (as
// milliseconds, saturating) become follow-ups (expire_inbox_steers); how many. 0 for 0 minutes or
// when the inbox is off.
std::size_t expire_inbox_steering(std::uint64_t minutes);

// The whole steering expiry with the session's `inbox_steer_ttl_mins`: 0 for a TTL of 0; for n
// expired entries a System notice "⏳ {n} 条纠偏等待超过 {ttl} 分钟，已转为下一回合处理。" (English:
// "⏳ {n} steer message(s) waited over {ttl} min; moved to the next turn."). Gives n.
std::size_t expire_stale_steering(Session& session);

// The session's inbox entries for its shared state: those of the conversation id (the agent id
// when there is none), then of the agent label when it differs, each item once; only queued
// desktop input stays withdrawable. At most eight open (pending or claimed) entries of each key,
// oldest first. Empty when the inbox is off.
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
