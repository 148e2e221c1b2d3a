#include "ai/tasks/notification_outbox.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "ai/tasks/notification_outbox_worker.hpp"
#include "ai/tasks/task_lock_files.hpp"
#include "base/atomic_write.hpp"
#include "base/paths.hpp"
#include "base/record/state_file.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "log/redaction.hpp"

namespace zelt::tasks {
namespace {

std::int64_t outbox_now() { return static_cast<std::int64_t>(base::unix_now_secs()); }

bool is_final(NotificationStatus status) {
  return status == NotificationStatus::Acked || status == NotificationStatus::Skipped;
}

NotificationEntry* find_entry(OutboxFile& outbox, std::string_view id) {
  for (NotificationEntry& entry : outbox.entries)
    if (entry.id == id) return &entry;
  return nullptr;
}

// The escalations of entry `id` that have not gone out yet are passed over: the entry they
// escalate needs no more reminding.
void skip_queued_escalations(OutboxFile& outbox, std::string_view id, std::int64_t now) {
  const std::string prefix = fmt::format("{}:escalation:", id);
  for (NotificationEntry& entry : outbox.entries) {
    if (entry.status != NotificationStatus::Queued || !entry.dedupe_key || !entry.dedupe_key->starts_with(prefix))
      continue;
    entry.status = NotificationStatus::Skipped;
    entry.updated_at = now;
  }
}

// Under the lock: the open entry `id` changed by `change` (the entry, the whole outbox, now) and
// the outbox saved; false for an unknown or final entry, a lock or a save failure.
template <class Change>
bool change_open_entry(std::string_view id, Change change) {
  auto lock = lock_tasks_store();
  if (!lock) return false;
  OutboxFile outbox = load_outbox();
  NotificationEntry* entry = find_entry(outbox, id);
  if (entry == nullptr || is_final(entry->status)) return false;
  change(*entry, outbox, outbox_now());
  return save_outbox(std::move(outbox)).has_value();
}

// Under the lock: the id of the entry that stands for `request` with `dedupe_key` (an open or
// acknowledged entry with that key), or the new entry `id` appended and saved.
Result<std::string> queue_entry(const NotificationRequest& request, std::optional<std::string> dedupe_key,
                                std::string id) {
  auto lock = lock_tasks_store();
  if (!lock) return std::unexpected(Error::format("outbox 加锁失败: {}", lock.error().message));
  OutboxFile outbox = load_outbox();
  if (dedupe_key) {
    for (const NotificationEntry& entry : outbox.entries) {
      // A failed or dismissed entry no longer stands for its key.
      if (entry.dedupe_key != dedupe_key || entry.status == NotificationStatus::Failed ||
          entry.status == NotificationStatus::Skipped)
        continue;
      return entry.id;
    }
  }
  const std::int64_t now = outbox_now();
  NotificationEntry entry;
  entry.id = id;
  entry.task_id = request.task_id;
  entry.task_name = request.task_name;
  entry.channel = request.channel;
  if (request.target) entry.target = log::redact_json_or_text(*request.target);
  entry.severity = request.severity;
  entry.title = log::redact_json_or_text(request.title);
  entry.body = log::redact_json_or_text(request.body);
  entry.dedupe_key = std::move(dedupe_key);
  entry.ack_required = request.ack_required;
  entry.escalate_after_secs = request.escalate_after_secs;
  entry.escalate_to = request.escalate_to;
  entry.max_attempts = std::max<std::uint32_t>(request.max_attempts, 1);
  entry.next_attempt_at = now;
  entry.created_at = now;
  entry.updated_at = now;
  outbox.entries.push_back(std::move(entry));
  ZELT_TRY(save_outbox(std::move(outbox)));
  return id;
}

}  // namespace

std::filesystem::path notification_outbox_path() {
  return base::data_dir() / "ai" / "tasks" / "notification_outbox.json";
}

OutboxFile load_outbox() {
  return record::read_state_text_or_default<OutboxFile>(notification_outbox_path(), outbox_file_from_json);
}

Result<void> save_outbox(OutboxFile outbox) {
  outbox.version = 1;
  if (outbox.entries.size() > kOutboxMaxEntries) {
    std::stable_sort(outbox.entries.begin(), outbox.entries.end(),
                     [](const NotificationEntry& a, const NotificationEntry& b) { return a.created_at < b.created_at; });
    outbox.entries.erase(outbox.entries.begin(),
                         outbox.entries.begin() + static_cast<std::ptrdiff_t>(outbox.entries.size() - kOutboxMaxEntries));
  }
  return base::atomic_write_str(notification_outbox_path(), outbox_file_to_json(outbox));
}

Result<std::string> enqueue_notification(const NotificationRequest& request) {
  if (request.channel == NotifyChannel::StatusBar || request.channel == NotifyChannel::Log)
    return std::unexpected(Error::format("{} 通知不走 outbox（StatusBar/Log 为即时通道）", record::word(request.channel)));
  std::optional<std::string> dedupe_key;
  if (request.dedupe_key) {
    const std::string_view trimmed = base::trim_unicode_space(*request.dedupe_key);
    if (!trimmed.empty()) dedupe_key = std::string(trimmed);
  }
  Result<std::string> queued = queue_entry(request, std::move(dedupe_key), base::uuid_v4());
  // The worker is woken once the lock is released, so its pass does not wait for it.
  if (queued) wake_notification_outbox_worker();
  return queued;
}

bool ack_notification(std::string_view id) {
  return change_open_entry(id, [id](NotificationEntry& entry, OutboxFile& outbox, std::int64_t now) {
    entry.status = NotificationStatus::Acked;
    entry.acked_at = now;
    entry.updated_at = now;
    skip_queued_escalations(outbox, id, now);
  });
}

bool dismiss_notification(std::string_view id) {
  return change_open_entry(id, [id](NotificationEntry& entry, OutboxFile& outbox, std::int64_t now) {
    entry.status = NotificationStatus::Skipped;
    entry.updated_at = now;
    skip_queued_escalations(outbox, id, now);
  });
}

bool retry_notification(std::string_view id) {
  const bool queued = change_open_entry(id, [](NotificationEntry& entry, OutboxFile&, std::int64_t now) {
    // The sent and escalation times stay, and so do the escalation entries.
    entry.status = NotificationStatus::Queued;
    entry.attempts = 0;
    entry.next_attempt_at = now;
    entry.last_error.reset();
    entry.updated_at = now;
  });
  if (queued) wake_notification_outbox_worker();
  return queued;
}

std::vector<NotificationEntry> list_recent_notifications(std::size_t limit) {
  const std::size_t count = std::clamp<std::size_t>(limit, 1, kOutboxListMax);
  std::vector<NotificationEntry> entries = load_outbox().entries;
  std::stable_sort(entries.begin(), entries.end(),
                   [](const NotificationEntry& a, const NotificationEntry& b) { return a.created_at > b.created_at; });
  if (entries.size() > count) entries.resize(count);
  return entries;
}

NotificationTotals notification_totals() {
  NotificationTotals totals;
  for (const NotificationEntry& entry : load_outbox().entries) {
    ++totals.total;
    if (entry.status == NotificationStatus::Queued) ++totals.queued;
    if (entry.status == NotificationStatus::Failed) ++totals.failed;
    if (entry.status == NotificationStatus::Sent && entry.ack_required && !entry.acked_at) ++totals.awaiting_ack;
  }
  return totals;
}

}  // namespace zelt::tasks
