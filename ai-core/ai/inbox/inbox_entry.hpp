// One message waiting in a conversation's durable inbox: its text and origin, how and when it
// joins the conversation, its claim and lease by a worker, and how it ended. Entries travel only
// inside the events of the inbox journal (inbox_event.hpp), so they are read from the members
// the event's reader holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ai/inbox/correction_slot.hpp"
#include "ai/inbox/inbox_attachment.hpp"
#include "ai/inbox/inbox_words.hpp"
#include "base/record/record.hpp"

namespace zelt::inbox {

struct InboxEntry {
  std::string id;  // unique within the conversation
  std::string conversation_id;
  std::string source;  // the channel or component that delivered the message
  std::optional<std::string> team_id;
  std::optional<std::string> target_agent;
  InboxKind kind = InboxKind::Followup;
  InboxPhase phase = InboxPhase::NextTurn;
  InboxStatus status = InboxStatus::Pending;
  std::string text;
  std::optional<std::string> correction_undo;  // the text before the last correction
  std::optional<CorrectionSlot> correction_slot;
  std::optional<CorrectionSlot> correction_undo_slot;  // the slot change current before the last one
  std::vector<InboxAttachment> attachments;
  std::uint64_t created_at_unix_ms = 0;
  InboxPriority priority = InboxPriority::Normal;
  std::optional<std::string> idempotency_key;
  std::optional<std::uint64_t> claimed_at_unix_ms;
  std::optional<std::uint64_t> lease_until_unix_ms;
  std::optional<std::string> claimed_by;
  std::optional<std::uint64_t> turn_seq;
  std::optional<std::uint64_t> step_seq;
  std::optional<std::string> discard_reason;
  std::optional<std::uint64_t> closed_at_unix_ms;
  bool operator==(const InboxEntry&) const = default;
};
// Nine keys are required (in the array form too); every other key may be missing, is left out
// when absent (never written as null), and `attachments` is left out when empty.
constexpr auto record_fields(record::of<InboxEntry>) {
  using E = InboxEntry;
  constexpr auto optional = record::default_value;
  constexpr auto omitted = record::skip_if_none;
  return record::describe<E>(
      "InboxEntry", record::field("id", &E::id), record::field("conversation_id", &E::conversation_id),
      record::field("source", &E::source), record::field("team_id", &E::team_id, optional, omitted),
      record::field("target_agent", &E::target_agent, optional, omitted), record::field("kind", &E::kind),
      record::field("phase", &E::phase), record::field("status", &E::status), record::field("text", &E::text),
      record::field("correction_undo", &E::correction_undo, optional, omitted),
      record::field("correction_slot", &E::correction_slot, optional, omitted),
      record::field("correction_undo_slot", &E::correction_undo_slot, optional, omitted),
      record::field("attachments", &E::attachments, record::default_value, record::skip_if_empty),
      record::field("created_at_unix_ms", &E::created_at_unix_ms), record::field("priority", &E::priority),
      record::field("idempotency_key", &E::idempotency_key, optional, omitted),
      record::field("claimed_at_unix_ms", &E::claimed_at_unix_ms, optional, omitted),
      record::field("lease_until_unix_ms", &E::lease_until_unix_ms, optional, omitted),
      record::field("claimed_by", &E::claimed_by, optional, omitted),
      record::field("turn_seq", &E::turn_seq, optional, omitted),
      record::field("step_seq", &E::step_seq, optional, omitted),
      record::field("discard_reason", &E::discard_reason, optional, omitted),
      record::field("closed_at_unix_ms", &E::closed_at_unix_ms, optional, omitted));
}

}  // namespace zelt::inbox
