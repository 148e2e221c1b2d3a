// The session's side of the durable inbox (log target "inbox.shadow"): one small operation for
// every way a session changes the inbox (record a message, find one by its idempotency key, claim
// messages for a turn, consume, discard, complete a claimed one), the entry point that enqueues
// one inbound message with duplicate detection and correction merge, and the report that compares
// the in-memory queues with the inbox.
//
// Every operation is best effort: a failure is logged and answered with the empty result, never
// raised, so that the message pipeline keeps working without the inbox. In a process that does
// not own the inbox (inbox_owner_lock.hpp) every shadow operation gives its empty result at once
// and silently. Each works on the registry's store of its key (inbox_registry.hpp); any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/inbox/inbox_entry.hpp"
#include "ai/inbox/inbox_queue_view.hpp"
#include "ai/inbox/inbox_registry.hpp"
#include "ai/inbox/inbox_store.hpp"
#include "ai/inbox/inbox_words.hpp"

namespace zelt::session {

using inbox::InboxEntry;
using inbox::InboxPriority;

// The inbox key of a text: trimmed, "default" when blank (the registry's one key rule).
inline std::string inbox_key_or_default(std::string_view key) { return inbox::inbox_registry_key(key); }

// Adds one entry (an entry already carrying `idempotency_key` is answered instead); its id.
// WARN "镜像入队失败: {}" when the inbox refuses it.
std::optional<std::string> shadow_enqueue(std::string_view key, std::string_view source, inbox::InboxKind kind,
                                          inbox::InboxPhase phase, InboxPriority priority, std::string_view text,
                                          const std::optional<std::string>& idempotency_key = std::nullopt);
// The id of any entry, whatever its status, that carries `idempotency_key`; none for an empty key.
std::optional<std::string> shadow_find_by_idempotency_key(std::string_view key, std::string_view idempotency_key);
// Claims up to `limit` pending entries of `phase` and `source` (any kind) for `owner`, in claim
// order. WARN "claim_source 失败: {}" on failure.
std::vector<InboxEntry> shadow_claim_source(std::string_view key, inbox::InboxPhase phase, std::string_view source,
                                            std::string_view owner, std::size_t limit);
// The same for entries of `kind` only; WARN "claim_source_kind 失败: {}".
std::vector<InboxEntry> shadow_claim_source_kind(std::string_view key, inbox::InboxPhase phase,
                                                 std::string_view source, inbox::InboxKind kind,
                                                 std::string_view owner, std::size_t limit);
// Consumes or discards the first `limit` pending entries of `source` and `kind` in claim order;
// how many changed (0 at once for limit 0).
std::size_t shadow_consume_first(std::string_view key, std::string_view source, inbox::InboxKind kind,
                                 std::size_t limit);
std::size_t shadow_discard_first(std::string_view key, std::string_view source, inbox::InboxKind kind,
                                 std::size_t limit, std::string_view reason);
// Discards every pending entry of `source` and `kind`, or of `source` whatever its kind.
std::size_t shadow_discard_pending(std::string_view key, std::string_view source, inbox::InboxKind kind,
                                   std::string_view reason);
std::size_t shadow_discard_pending_any_kind(std::string_view key, std::string_view source, std::string_view reason);
// Writes the discard of entry `id` with `reason` (no state check, as shadow_discard_entry); false,
// with its WARN, when the event cannot be written or the inbox is not installed.
bool shadow_discard_by_id(std::string_view key, std::string_view id, std::string_view reason);
// Completes the entry `id` claimed by `owner`; WARN "complete {id} 失败: {error}" and false when
// it is not claimed, or claimed by another owner.
bool inbox_shadow_mark_complete(std::string_view key, std::string_view id, std::string_view owner);

// A consistent view of one conversation's inbox (the key by inbox_key_or_default), taken whole
// under the registry's lock: the claims whose lease ran out are reclaimed first (at the registry's
// "now"), then the entries are counted by state (steering apart), and up to `limit` open (pending
// or claimed) entries are listed in claim order, the highest priority, then the oldest, first.
// The empty view when the inbox is not installed, the registry is full or broken, or the store
// does not open (with the registry's warnings). No compaction runs. Any thread.
inbox::InboxQueueView snapshot_shadow_inbox(std::string_view conversation_id, std::size_t limit);

// What became of an inbound message.
struct EnqueueOutcome {
  enum class Status { Queued, Corrected, Failed };
  Status status = Status::Failed;
  // Corrected: what the correction changed, shown to the user when present.
  std::optional<std::string> detail;
  bool operator==(const EnqueueOutcome&) const = default;
};

// Puts a user message into the inbox `key` (the key is its source too): a blank text fails
// silently; without the inbox WARN "durable inbox 未安装，消息无法入队: {key}" under
// "inbox.enqueue_failed"; a non-blank idempotency key already held answers Queued (INFO
// "source={} key={} existing={}" under "inbox.duplicate"), checked and enqueued under the
// process's enqueue lock (taken before the registry lock); a follow-up is first offered to the
// correction merge. Any thread.
EnqueueOutcome enqueue_inbound_message(std::string_view key, std::string_view text, inbox::InboxKind kind,
                                       inbox::InboxPhase phase, InboxPriority priority,
                                       const std::optional<std::string>& idempotency_key = std::nullopt);

// WARN "{label}: old={old} inbox={inbox}" (then " · {detail}" when the detail is not empty) under
// "inbox.shadow_mismatch" when the two counts differ; nothing otherwise.
void report_shadow_mismatch(std::string_view label, std::size_t old_count, std::size_t inbox_count,
                            std::string_view detail);

// Entry-level steps on a store the caller holds through the registry.
// The ids of the pending entries of `source` (and `kind`, when given), in claim order, at most
// `limit`.
std::vector<std::string> list_pending_inbox_ids(const inbox::InboxStore& store, std::string_view source,
                                                std::optional<inbox::InboxKind> kind, std::size_t limit);
// Consumes (discards with `reason`) one entry, the event written first: WARN "写 consume 事件失败:
// {}" ("写 discard 事件失败: {}") and false when the append failed, the entry unchanged.
bool shadow_consume_entry(inbox::InboxStore& store, std::string_view id);
bool shadow_discard_entry(inbox::InboxStore& store, std::string_view id, std::string_view reason);

}  // namespace zelt::session
