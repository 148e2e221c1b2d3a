// The queue operations on one conversation's inbox: a message is enqueued, pending messages are
// claimed by an owner under a lease, a claimed message is consumed by its owner, a pending message
// is discarded, claims whose lease ran out go back to pending, and the text of a pending message
// is corrected or the correction undone.
//
// Each change is written to the journal before it is made in memory, so a failed write leaves the
// store as it was. Every operation needs exclusive use of the store for its whole duration (the
// registry of open inboxes holds its lock around them). "Now" is the store's clock unless an
// argument gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/inbox/correction_slot.hpp"
#include "ai/inbox/inbox_attachment.hpp"
#include "ai/inbox/inbox_entry.hpp"
#include "ai/inbox/inbox_error.hpp"
#include "ai/inbox/inbox_store.hpp"
#include "ai/inbox/inbox_words.hpp"

namespace zelt::inbox {

// Writes `event` to the journal and, once it is there, makes the same change in memory
// (apply_inbox_event): the one way every change reaches a store. No state check; the journal's
// error when the append failed, with nothing changed.
InboxResult<void> record_inbox_event(InboxStore& store, InboxEvent event);

// The request of an enqueue.
struct NewInboxEntry {
  std::string text;    // as received: trimmed and masked before it is stored
  std::string source;  // the delivering channel or component, trimmed before it is stored
  std::vector<InboxAttachment> attachments;
  std::optional<std::string> idempotency_key;  // against duplicate delivery; blank is none
  std::optional<std::string> team_id;          // blank is none
  std::optional<std::string> target_agent;     // blank is none
  InboxKind kind = InboxKind::Followup;
  std::optional<InboxPhase> phase;  // none: next_turn for a follow-up, next_step otherwise
  InboxPriority priority = InboxPriority::Normal;
};

// Files a message. The text is trimmed and its secrets masked (the secret guard's redaction),
// then measured; the source is trimmed. Refusals in this order: `Invalid` "消息正文为空", `Invalid`
// "source 为空", `Overflow` "正文超过 {max_text_chars} 字符"; then an entry whose idempotency key
// equals the given one byte for byte is returned unchanged, nothing written; then `Overflow`
// "会话 pending 达到上限 {max_pending}" and "source {source} pending 达到上限 {max_per_source}",
// counting pending entries only. The new entry has the id "inbox_{now ms}_{8 hex digits}".
InboxResult<InboxEntry> enqueue_inbox_entry(InboxStore& store, const NewInboxEntry& request);

// Which pending entries a claim takes, and for whom.
struct InboxClaimRequest {
  InboxPhase phase = InboxPhase::NextTurn;
  std::optional<std::string> source;  // compared exactly when given
  std::optional<InboxKind> kind;
  std::string owner;      // trimmed before it is stored
  std::size_t limit = 0;  // most entries taken
};

// Reclaims the expired leases at `now_ms`, then takes the first `limit` pending entries that match
// in inbox_entry_order, with a lease of `lease_secs` from `now_ms` (saturating), and writes one
// `Claim` line for them. The claimed entries in that order; none (and nothing written) for limit 0
// or when none match. `Invalid` "owner 为空" for a blank owner.
InboxResult<std::vector<InboxEntry>> claim_inbox_entries(InboxStore& store, const InboxClaimRequest& request,
                                                         std::uint64_t now_ms);

// Marks the claimed entry `id` used by `owner` (compared byte for byte with the claim's owner,
// untrimmed). `NotFound`, `NotPending` for an entry that is not claimed, `OwnerMismatch`.
InboxResult<void> consume_inbox_entry(InboxStore& store, std::string_view id, std::string_view owner);

// Withdraws the pending entry `id` with `reason` (any text), so that it is never delivered.
// `NotFound`; `ClaimedEntry` for a claimed entry (its owner has to be interrupted first);
// `NotPending` for a closed one. Nothing is written on a refusal.
InboxResult<void> discard_inbox_entry(InboxStore& store, std::string_view id, std::string_view reason);

struct InboxReclaim {
  std::size_t entries = 0;    // the store's entry count
  std::size_t reclaimed = 0;  // entries put back to pending
  bool operator==(const InboxReclaim&) const = default;
};

// Puts the claimed entries whose lease is absent or ended at or before `now_ms` back to pending,
// with one `Reclaim` line of their ids in byte order; nothing written when there are none.
InboxResult<InboxReclaim> reclaim_expired_inbox_leases(InboxStore& store, std::uint64_t now_ms);

// Replaces the text of the pending entry `id` by `corrected_text` (trimmed and masked as on
// enqueue) and keeps one level of undo: the text before and the slot change that was current.
// Written by rewriting the journal; when that fails the entry stays as it was. A copy of the
// changed entry. `Invalid` "消息正文为空", `Overflow` "正文超过 {} 字符", `NotFound`, `NotPending`.
InboxResult<InboxEntry> apply_inbox_correction(InboxStore& store, std::string_view id, std::string_view corrected_text,
                                               std::optional<CorrectionSlot> slot);

// Restores the text and slot change of the pending entry `id` from before its last correction,
// rewriting the journal (the entry stays as it was when that fails). A copy of the changed entry.
// `NotFound`, `NotPending`, `Invalid` "没有可撤销的更正" when there is nothing to undo.
InboxResult<InboxEntry> undo_inbox_correction(InboxStore& store, std::string_view id);

}  // namespace zelt::inbox
