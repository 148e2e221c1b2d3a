#include "ai/session/inbox_shadow.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "ai/inbox/inbox_event.hpp"
#include "ai/inbox/inbox_owner_lock.hpp"
#include "ai/inbox/inbox_queue.hpp"
#include "ai/ingress/correction_merge.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

constexpr const char* kShadowTarget = "inbox.shadow";

// Held around the duplicate check and the enqueue of a message with an idempotency key, so that
// two deliveries of one key cannot both be added. Taken before the registry lock.
std::mutex enqueue_mu;

// Runs `body` on the store of `key` when the inbox is installed; the result, else `empty`.
template <typename T, typename Body>
T on_store(std::string_view key, T empty, Body&& body,
           inbox::StoreCompaction compaction = inbox::StoreCompaction::Run) {
  std::optional<T> result;
  inbox::with_inbox_store(key, [&](inbox::InboxStore& store) { result = body(store); }, compaction);
  return result ? std::move(*result) : std::move(empty);
}

std::vector<InboxEntry> claim(std::string_view key, inbox::InboxClaimRequest request, const char* failure) {
  return on_store(key, std::vector<InboxEntry>{}, [&](inbox::InboxStore& store) {
    auto claimed = inbox::claim_inbox_entries(store, request, inbox::inbox_now_ms(store));
    if (claimed) return std::move(*claimed);
    ZELT_LOG_WARN(kShadowTarget, "{}: {}", failure, claimed.error().text());
    return std::vector<InboxEntry>{};
  });
}

template <typename Step>
std::size_t for_first_pending(std::string_view key, std::string_view source, std::optional<inbox::InboxKind> kind,
                              std::size_t limit, Step&& step) {
  if (limit == 0) return 0;
  return on_store(key, std::size_t{0}, [&](inbox::InboxStore& store) {
    std::size_t changed = 0;
    for (const std::string& id : list_pending_inbox_ids(store, source, kind, limit))
      if (step(store, id)) ++changed;
    return changed;
  });
}

}  // namespace

std::optional<std::string> shadow_enqueue(std::string_view key, std::string_view source, inbox::InboxKind kind,
                                          inbox::InboxPhase phase, InboxPriority priority, std::string_view text,
                                          const std::optional<std::string>& idempotency_key) {
  return on_store(key, std::optional<std::string>{}, [&](inbox::InboxStore& store) -> std::optional<std::string> {
    inbox::NewInboxEntry request;
    request.text = std::string(text);
    request.source = std::string(source);
    request.kind = kind;
    request.phase = phase;
    request.priority = priority;
    request.idempotency_key = idempotency_key;
    auto entry = inbox::enqueue_inbox_entry(store, request);
    if (entry) return std::move(entry->id);
    ZELT_LOG_WARN(kShadowTarget, "镜像入队失败: {}", entry.error().text());
    return std::nullopt;
  });
}

std::optional<std::string> shadow_find_by_idempotency_key(std::string_view key, std::string_view idempotency_key) {
  if (idempotency_key.empty()) return std::nullopt;
  return on_store(
      key, std::optional<std::string>{},
      [&](inbox::InboxStore& store) -> std::optional<std::string> {
        for (const auto& [id, entry] : store.entries)
          if (entry.idempotency_key == idempotency_key) return id;
        return std::nullopt;
      },
      inbox::StoreCompaction::Skip);
}

std::vector<InboxEntry> shadow_claim_source(std::string_view key, inbox::InboxPhase phase, std::string_view source,
                                            std::string_view owner, std::size_t limit) {
  return claim(key, {phase, std::string(source), std::nullopt, std::string(owner), limit}, "claim_source 失败");
}

std::vector<InboxEntry> shadow_claim_source_kind(std::string_view key, inbox::InboxPhase phase,
                                                 std::string_view source, inbox::InboxKind kind,
                                                 std::string_view owner, std::size_t limit) {
  return claim(key, {phase, std::string(source), kind, std::string(owner), limit}, "claim_source_kind 失败");
}

std::size_t shadow_consume_first(std::string_view key, std::string_view source, inbox::InboxKind kind,
                                 std::size_t limit) {
  return for_first_pending(key, source, kind, limit,
                           [](inbox::InboxStore& store, const std::string& id) { return shadow_consume_entry(store, id); });
}

std::size_t shadow_discard_first(std::string_view key, std::string_view source, inbox::InboxKind kind,
                                 std::size_t limit, std::string_view reason) {
  return for_first_pending(key, source, kind, limit, [&](inbox::InboxStore& store, const std::string& id) {
    return shadow_discard_entry(store, id, reason);
  });
}

std::size_t shadow_discard_pending(std::string_view key, std::string_view source, inbox::InboxKind kind,
                                   std::string_view reason) {
  return shadow_discard_first(key, source, kind, SIZE_MAX, reason);
}

std::size_t shadow_discard_pending_any_kind(std::string_view key, std::string_view source, std::string_view reason) {
  return for_first_pending(key, source, std::nullopt, SIZE_MAX, [&](inbox::InboxStore& store, const std::string& id) {
    return shadow_discard_entry(store, id, reason);
  });
}

bool shadow_discard_by_id(std::string_view key, std::string_view id, std::string_view reason) {
  return on_store(key, false, [&](inbox::InboxStore& store) { return shadow_discard_entry(store, id, reason); });
}

bool inbox_shadow_mark_complete(std::string_view key, std::string_view id, std::string_view owner) {
  return on_store(key, false, [&](inbox::InboxStore& store) {
    auto done = inbox::consume_inbox_entry(store, id, owner);
    if (done) return true;
    ZELT_LOG_WARN(kShadowTarget, "complete {} 失败: {}", id, done.error().text());
    return false;
  });
}

EnqueueOutcome enqueue_inbound_message(std::string_view key, std::string_view text, inbox::InboxKind kind,
                                       inbox::InboxPhase phase, InboxPriority priority,
                                       const std::optional<std::string>& idempotency_key) {
  const std::string_view body = base::trim_unicode_space(text);
  if (body.empty()) return {};
  if (!inbox::durable_inbox_installed()) {
    ZELT_LOG_WARN("inbox.enqueue_failed", "durable inbox 未安装，消息无法入队: {}", key);
    return {};
  }
  std::unique_lock<std::mutex> held;
  if (idempotency_key && !base::is_unicode_blank(*idempotency_key)) {
    held = std::unique_lock(enqueue_mu);
    if (auto existing = shadow_find_by_idempotency_key(key, *idempotency_key)) {
      ZELT_LOG_INFO("inbox.duplicate", "source={} key={} existing={}", key, *idempotency_key, *existing);
      return {EnqueueOutcome::Status::Queued, std::nullopt};
    }
  }
  if (kind == inbox::InboxKind::Followup) {
    if (auto merged = ingress::merge_followup_correction(key, key, kind, body))
      return {EnqueueOutcome::Status::Corrected, std::move(merged->change_note)};
  }
  if (!shadow_enqueue(key, key, kind, phase, priority, body, idempotency_key)) return {};
  return {EnqueueOutcome::Status::Queued, std::nullopt};
}

void report_shadow_mismatch(std::string_view label, std::size_t old_count, std::size_t inbox_count,
                            std::string_view detail) {
  if (old_count == inbox_count) return;
  ZELT_LOG_WARN("inbox.shadow_mismatch", "{}: old={} inbox={}{}", label, old_count, inbox_count,
                detail.empty() ? std::string() : fmt::format(" · {}", detail));
}

std::vector<std::string> list_pending_inbox_ids(const inbox::InboxStore& store, std::string_view source,
                                                std::optional<inbox::InboxKind> kind, std::size_t limit) {
  std::vector<const InboxEntry*> pending;
  for (const auto& [id, entry] : store.entries)
    if (entry.status == inbox::InboxStatus::Pending && entry.source == source && (!kind || entry.kind == *kind))
      pending.push_back(&entry);
  std::sort(pending.begin(), pending.end(),
            [](const InboxEntry* a, const InboxEntry* b) { return inbox::inbox_entry_order(*a, *b); });
  if (pending.size() > limit) pending.resize(limit);
  std::vector<std::string> ids;
  ids.reserve(pending.size());
  for (const InboxEntry* entry : pending) ids.push_back(entry->id);
  return ids;
}

bool shadow_consume_entry(inbox::InboxStore& store, std::string_view id) {
  auto written = inbox::record_inbox_event(store, inbox::inbox_event::Consume{std::string(id), inbox::inbox_now_ms(store)});
  if (written) return true;
  ZELT_LOG_WARN(kShadowTarget, "写 consume 事件失败: {}", written.error().text());
  return false;
}

bool shadow_discard_entry(inbox::InboxStore& store, std::string_view id, std::string_view reason) {
  auto written = inbox::record_inbox_event(
      store, inbox::inbox_event::Discard{std::string(id), std::string(reason), inbox::inbox_now_ms(store)});
  if (written) return true;
  ZELT_LOG_WARN(kShadowTarget, "写 discard 事件失败: {}", written.error().text());
  return false;
}

inbox::InboxQueueView snapshot_shadow_inbox(std::string_view conversation_id, std::size_t limit) {
  inbox::InboxQueueView view;
  const auto take = [&](inbox::InboxStore& store) {
    // A reclaim that cannot be written leaves its claims as they were, and they count as claimed.
    (void)inbox::reclaim_expired_inbox_leases(store, inbox::inbox_now_ms(store));
    std::vector<const InboxEntry*> open;
    for (const auto& [id, entry] : store.entries) {
      const bool steer = entry.kind == inbox::InboxKind::Steer;
      switch (entry.status) {
        case inbox::InboxStatus::Pending:
          ++view.pending;
          view.pending_steer += steer ? 1 : 0;
          open.push_back(&entry);
          break;
        case inbox::InboxStatus::Claimed:
          ++view.claimed;
          view.claimed_steer += steer ? 1 : 0;
          open.push_back(&entry);
          break;
        case inbox::InboxStatus::Consumed: ++view.consumed; break;
        case inbox::InboxStatus::Discarded: ++view.discarded; break;
      }
    }
    std::sort(open.begin(), open.end(),
              [](const InboxEntry* a, const InboxEntry* b) { return inbox::inbox_entry_order(*a, *b); });
    if (open.size() > limit) open.resize(limit);
    for (const InboxEntry* entry : open)
      view.items.push_back(inbox::InboxQueueItem{entry->id, entry->source, entry->kind, entry->status, entry->text,
                                                 entry->created_at_unix_ms, entry->priority});
  };
  if (!inbox::with_inbox_store(conversation_id, take, inbox::StoreCompaction::Skip)) return {};
  return view;
}

}  // namespace zelt::session
