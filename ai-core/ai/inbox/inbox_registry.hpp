// The registry of open inboxes: one process-wide map from a conversation key to its open store,
// behind one lock, holding at most 256 stores, for every caller in the process (the session's
// shadow of its queues, the correction merge, the steer expiry, the correction undo). A store
// enters on the first use of its key and leaves only when the registry is full and it has nothing
// open; its journal stays on disk and is read again when the key is used next.
//
// The registry lock is held for the whole body of an operation, journal writes included, so all
// operations of the process are serialised. Callers that take the enqueue lock of the session's
// inbound messages take it before this one; the settings lock (inbox_settings.hpp) is only ever
// copied out, never held with it. A body that throws while the lock is held leaves the registry
// broken: from then on every operation logs "registry 锁中毒: {}" and does nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/inbox/inbox_entry.hpp"
#include "ai/inbox/inbox_store.hpp"
#include "base/time.hpp"

namespace zelt::inbox {

inline constexpr std::size_t kMaxHeldInboxes = 256;

// The key a conversation key is filed under: trimmed, or "default" when nothing is left.
std::string inbox_registry_key(std::string_view conversation_key);

enum class StoreCompaction { Run, Skip };

// Runs `body` on the store of `conversation_key` (inbox_registry_key) under the registry lock:
// a held store gets the published limits and retention first; a new key, once the registry holds
// 256 stores, first evicts every store with no pending or claimed entry, and is refused with WARN
// "inbox 活跃会话达到上限 256，拒绝 {key}" when 256 remain; it is then opened in the installed
// folder (WARN "打开 {key} 失败: {error}" when that fails), given the settings and held. Unless
// `compaction` is Skip, compact_inbox_if_due runs before the body. False, with the body not run,
// when the durable inbox is not installed (silently), the registry is broken, full, or the store
// did not open (each with its WARN under "inbox.shadow"). A body that throws breaks the registry
// and gives false. Any thread; `body` must not call back into the registry.
bool with_inbox_store(std::string_view conversation_key, const std::function<void(InboxStore&)>& body,
                      StoreCompaction compaction = StoreCompaction::Run);

// One pending steer turned into a follow-up for the next turn.
struct ConvertedSteer {
  std::string conversation_key;
  std::string source;
  std::string text;
  bool operator==(const ConvertedSteer&) const = default;
};

// Turns every pending steer of every held store that is at least `ttl_ms` old into a follow-up
// (its text, source, attachments, team, target agent and priority; idempotency key "ttl:{id}",
// so a retry after a failed discard finds it), then discards the steer with "steer_ttl_expired";
// a conversion that fails leaves the steer pending for the next expiry, without a message. WARN
// "{n} pending Steer(s) timed out ({min} min); converted to Followup" under
// "inbox.steer.ttl_expired" when any converted. Nothing for 0, while the inbox is not installed,
// or when the registry is broken. Any thread.
std::vector<ConvertedSteer> expire_inbox_steers(std::uint64_t ttl_ms);

// Undoes the last correction of the newest pending entry of the conversation that has one (the
// store opened as with_inbox_store does), INFO "source={} id={}" under "inbox.correction_undone".
// The changed entry; none when not installed, the registry is unusable, no pending entry has a
// correction to undo, or the undo failed. Any thread.
std::optional<InboxEntry> undo_latest_inbox_correction(std::string_view conversation_id);

// Drops every held store and the broken mark; the journals stay. For the owner lock's release and
// for tests. Any thread.
void clear_inbox_registry();
// How many stores are held. Any thread.
std::size_t held_inbox_count();
// The wall clock of the registry's "now" and of the stores it holds (the system clock until
// replaced; tests replace it). Any thread.
void set_inbox_registry_clock(base::WallClock clock);
// The registry's "now" in milliseconds since 1970 (0 before 1970). Any thread.
std::uint64_t inbox_registry_now_ms();

}  // namespace zelt::inbox
