#include "ai/inbox/inbox_queue.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "ai/inbox/inbox_journal.hpp"
#include "ai/secret_guard/secret_redaction.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"

namespace zelt::inbox {

namespace {

namespace e = inbox_event;

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kMaxU64 - b ? kMaxU64 : a + b; }
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) { return b != 0 && a > kMaxU64 / b ? kMaxU64 : a * b; }

// The text as it is stored: trimmed, then with its secrets masked (which may lengthen it).
std::string stored_text(std::string_view text) {
  return secret_guard::redact_secrets_in_text(base::trim_unicode_space(text));
}

std::optional<InboxError> text_refusal(const InboxStore& store, std::string_view text) {
  if (text.empty()) return InboxError::invalid("消息正文为空");
  if (base::count_code_points(text) > store.limits.max_text_chars)
    return InboxError::overflow(fmt::format("正文超过 {} 字符", store.limits.max_text_chars));
  return std::nullopt;
}

// The caller's optional text as given, unless it is blank.
std::optional<std::string> unless_blank(const std::optional<std::string>& value) {
  if (!value || base::is_unicode_blank(*value)) return std::nullopt;
  return value;
}

std::size_t count_pending(const InboxStore& store, std::optional<std::string_view> source) {
  return static_cast<std::size_t>(std::count_if(store.entries.begin(), store.entries.end(), [&](const auto& item) {
    return item.second.status == InboxStatus::Pending && (!source || item.second.source == *source);
  }));
}

// "inbox_{ms}_{8 hex}", drawn again in the unlikely case that the id is taken already: an
// enqueue of a taken id would replace that entry when the journal is replayed.
std::string new_entry_id(const InboxStore& store, std::uint64_t now_ms) {
  for (;;) {
    std::string id = fmt::format("inbox_{}_{}", now_ms, base::uuid_v4().substr(0, 8));
    if (!store.entries.contains(id)) return id;
  }
}

// The pending entry `id`, or why it is not one.
InboxResult<InboxEntry*> pending_entry(InboxStore& store, std::string_view id) {
  auto it = store.entries.find(id);
  if (it == store.entries.end()) return std::unexpected(InboxError::not_found(std::string(id)));
  if (it->second.status != InboxStatus::Pending) return std::unexpected(InboxError::not_pending(std::string(id)));
  return &it->second;
}

// Makes `changed` the entry of its id by rewriting the journal; puts the entry back as it was
// when the rewrite fails, so that memory never holds what the journal does not.
InboxResult<InboxEntry> rewrite_with(InboxStore& store, InboxEntry& entry, InboxEntry changed) {
  InboxEntry before = std::exchange(entry, std::move(changed));
  if (auto rewritten = rewrite_inbox_journal(store); !rewritten) {
    entry = std::move(before);
    return std::unexpected(std::move(rewritten).error());
  }
  return entry;
}

}  // namespace

InboxResult<void> record_inbox_event(InboxStore& store, InboxEvent event) {
  if (auto written = append_inbox_event(store, event); !written) return written;
  apply_inbox_event(store.entries, std::move(event));
  return {};
}

InboxResult<InboxEntry> enqueue_inbox_entry(InboxStore& store, const NewInboxEntry& request) {
  std::string text = stored_text(request.text);
  const std::string_view source = base::trim_unicode_space(request.source);
  if (text.empty()) return std::unexpected(InboxError::invalid("消息正文为空"));
  if (source.empty()) return std::unexpected(InboxError::invalid("source 为空"));
  if (auto refused = text_refusal(store, text)) return std::unexpected(std::move(*refused));

  const std::optional<std::string> key = unless_blank(request.idempotency_key);
  if (key) {
    for (const auto& [id, entry] : store.entries)
      if (entry.idempotency_key == key) return entry;
  }
  if (count_pending(store, std::nullopt) >= store.limits.max_pending)
    return std::unexpected(
        InboxError::overflow(fmt::format("会话 pending 达到上限 {}", store.limits.max_pending)));
  if (count_pending(store, source) >= store.limits.max_per_source)
    return std::unexpected(
        InboxError::overflow(fmt::format("source {} pending 达到上限 {}", source, store.limits.max_per_source)));

  const std::uint64_t now = inbox_now_ms(store);
  InboxEntry entry;
  entry.id = new_entry_id(store, now);
  entry.conversation_id = store.conversation_id;
  entry.source = std::string(source);
  entry.team_id = unless_blank(request.team_id);
  entry.target_agent = unless_blank(request.target_agent);
  entry.kind = request.kind;
  entry.phase = request.phase.value_or(request.kind == InboxKind::Followup ? InboxPhase::NextTurn
                                                                           : InboxPhase::NextStep);
  entry.status = InboxStatus::Pending;
  entry.text = std::move(text);
  entry.attachments = request.attachments;
  entry.created_at_unix_ms = now;
  entry.priority = request.priority;
  entry.idempotency_key = key;

  InboxEntry stored = entry;
  if (auto written = record_inbox_event(store, e::Enqueue{std::move(entry)}); !written)
    return std::unexpected(std::move(written).error());
  return stored;
}

InboxResult<std::vector<InboxEntry>> claim_inbox_entries(InboxStore& store, const InboxClaimRequest& request,
                                                         std::uint64_t now_ms) {
  const std::string_view owner = base::trim_unicode_space(request.owner);
  if (owner.empty()) return std::unexpected(InboxError::invalid("owner 为空"));
  if (request.limit == 0) return std::vector<InboxEntry>{};
  if (auto reclaimed = reclaim_expired_inbox_leases(store, now_ms); !reclaimed)
    return std::unexpected(std::move(reclaimed).error());

  std::vector<const InboxEntry*> selected;
  for (const auto& [id, entry] : store.entries) {
    if (entry.status != InboxStatus::Pending || entry.phase != request.phase) continue;
    if (request.source && entry.source != *request.source) continue;
    if (request.kind && entry.kind != *request.kind) continue;
    selected.push_back(&entry);
  }
  std::sort(selected.begin(), selected.end(),
            [](const InboxEntry* a, const InboxEntry* b) { return inbox_entry_order(*a, *b); });
  if (selected.size() > request.limit) selected.resize(request.limit);
  if (selected.empty()) return std::vector<InboxEntry>{};

  e::Claim claim;
  for (const InboxEntry* entry : selected) claim.ids.push_back(entry->id);
  claim.owner = std::string(owner);
  claim.at_unix_ms = now_ms;
  claim.lease_until_unix_ms = saturating_add(now_ms, saturating_mul(store.limits.lease_secs, 1000));
  std::vector<std::string> ids = claim.ids;
  if (auto written = record_inbox_event(store, std::move(claim)); !written) return std::unexpected(std::move(written).error());

  std::vector<InboxEntry> claimed;
  claimed.reserve(ids.size());
  for (const auto& id : ids) claimed.push_back(store.entries.find(id)->second);
  return claimed;
}

InboxResult<void> consume_inbox_entry(InboxStore& store, std::string_view id, std::string_view owner) {
  auto it = store.entries.find(id);
  if (it == store.entries.end()) return std::unexpected(InboxError::not_found(std::string(id)));
  const InboxEntry& entry = it->second;
  if (entry.status != InboxStatus::Claimed) return std::unexpected(InboxError::not_pending(std::string(id)));
  const std::string claimed_by = entry.claimed_by.value_or("");
  if (claimed_by != owner)
    return std::unexpected(InboxError::owner_mismatch(std::string(id), claimed_by, std::string(owner)));
  return record_inbox_event(store, e::Consume{std::string(id), inbox_now_ms(store)});
}

InboxResult<void> discard_inbox_entry(InboxStore& store, std::string_view id, std::string_view reason) {
  auto it = store.entries.find(id);
  if (it == store.entries.end()) return std::unexpected(InboxError::not_found(std::string(id)));
  switch (it->second.status) {
    case InboxStatus::Pending: break;
    case InboxStatus::Claimed: return std::unexpected(InboxError::claimed_entry(std::string(id)));
    case InboxStatus::Consumed:
    case InboxStatus::Discarded: return std::unexpected(InboxError::not_pending(std::string(id)));
  }
  return record_inbox_event(store, e::Discard{std::string(id), std::string(reason), inbox_now_ms(store)});
}

InboxResult<InboxReclaim> reclaim_expired_inbox_leases(InboxStore& store, std::uint64_t now_ms) {
  e::Reclaim reclaim;
  reclaim.at_unix_ms = now_ms;
  // The entries map iterates in byte order of the ids already.
  for (const auto& [id, entry] : store.entries)
    if (entry.status == InboxStatus::Claimed && entry.lease_until_unix_ms.value_or(0) <= now_ms)
      reclaim.ids.push_back(id);
  const std::size_t count = reclaim.ids.size();
  if (count == 0) return InboxReclaim{store.entries.size(), 0};
  if (auto written = record_inbox_event(store, std::move(reclaim)); !written) return std::unexpected(std::move(written).error());
  return InboxReclaim{store.entries.size(), count};
}

InboxResult<InboxEntry> apply_inbox_correction(InboxStore& store, std::string_view id, std::string_view corrected_text,
                                               std::optional<CorrectionSlot> slot) {
  std::string text = stored_text(corrected_text);
  if (auto refused = text_refusal(store, text)) return std::unexpected(std::move(*refused));
  InboxEntry* entry = ZELT_TRY(pending_entry(store, id));

  InboxEntry changed = *entry;
  changed.correction_undo = std::move(changed.text);
  changed.correction_undo_slot = changed.correction_slot;
  changed.correction_slot = std::move(slot);
  changed.text = std::move(text);
  return rewrite_with(store, *entry, std::move(changed));
}

InboxResult<InboxEntry> undo_inbox_correction(InboxStore& store, std::string_view id) {
  InboxEntry* entry = ZELT_TRY(pending_entry(store, id));
  if (!entry->correction_undo) return std::unexpected(InboxError::invalid("没有可撤销的更正"));

  InboxEntry changed = *entry;
  changed.text = *std::exchange(changed.correction_undo, std::nullopt);
  changed.correction_slot = std::exchange(changed.correction_undo_slot, std::nullopt);
  return rewrite_with(store, *entry, std::move(changed));
}

}  // namespace zelt::inbox
