// The notification outbox `ai/tasks/notification_outbox.json`: the durable queue into which task
// runs, watches, budget alerts and the restart recovery put the notifications meant for people
// on Telegram, Discord or e-mail. The delivery worker (notification_outbox_worker.hpp) sends,
// retries and escalates them; the operations here add, acknowledge, retry, dismiss, list and
// count entries. The status bar and the log are immediate channels and never enter the outbox.
//
// Every change is a load-change-save under the task-store lock `tasks.json.lock` (blocking,
// exclusive, also across processes), so changes from any thread of any agent process are
// serialised; a caller must not hold that lock itself. Reads take no lock: the file is replaced
// atomically, so a reader sees one whole file. An unreadable file reads as an empty outbox (copied
// aside as `notification_outbox.json.corrupt.bak` first) and the next successful save replaces it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/notification_entry.hpp"
#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::tasks {

// Counts over all entries of the outbox; every key always written.
struct NotificationTotals {
  std::uint64_t queued = 0;
  std::uint64_t failed = 0;
  std::uint64_t awaiting_ack = 0;  // sent, acknowledgement required, none yet
  std::uint64_t total = 0;
  bool operator==(const NotificationTotals&) const = default;
};
constexpr auto record_fields(record::of<NotificationTotals>) {
  using T = NotificationTotals;
  return record::describe<T>("NotificationTotals", record::defaults, record::field("queued", &T::queued),
                             record::field("failed", &T::failed), record::field("awaiting_ack", &T::awaiting_ack),
                             record::field("total", &T::total));
}

// The most entries a save keeps: the newest by `created_at`.
inline constexpr std::size_t kOutboxMaxEntries = 1000;
// The bounds of a listing; a limit of 0 lists one entry.
inline constexpr std::size_t kOutboxListMax = 500;

// data directory / "ai" / "tasks" / "notification_outbox.json".
std::filesystem::path notification_outbox_path();

// The outbox as stored; an empty one (version 0) when the file is missing or unreadable. Never
// fails. Any thread, without the lock.
OutboxFile load_outbox();

// Writes `outbox` with version 1, pretty with two blanks, through a temporary file and a rename.
// Above kOutboxMaxEntries the entries are sorted by `created_at` (stable) and the oldest dropped.
// The write's error on failure. The caller holds the task-store lock.
Result<void> save_outbox(OutboxFile outbox);

// Queues `request` and wakes the delivery worker; gives the id of the entry that now stands for
// it: a new one, or the open (queued, sent) or acknowledged entry with the same trimmed dedupe
// key, whatever its channel. Title, body and target are masked before they are stored; 0
// attempts count as 1. Errors: "{channel} 通知不走 outbox（StatusBar/Log 为即时通道）" for the two
// immediate channels, "outbox 加锁失败: {}" when the lock fails, or the save's error (nothing
// stored, nobody woken).
Result<std::string> enqueue_notification(const NotificationRequest& request);

// The entry `id` (open: queued, sent or failed) acknowledged; its escalations not yet sent are
// skipped. False for an unknown or final entry, a lock or a save failure.
bool ack_notification(std::string_view id);

// The entry `id` (open) queued again for an attempt now, with its attempts and error cleared,
// then the worker woken. False as for ack_notification.
bool retry_notification(std::string_view id);

// The entry `id` (open) skipped, with its escalations not yet sent. False as for ack_notification.
bool dismiss_notification(std::string_view id);

// The newest entries first (stable by `created_at`), at most `limit` clamped to 1..500.
std::vector<NotificationEntry> list_recent_notifications(std::size_t limit);

NotificationTotals notification_totals();

}  // namespace zelt::tasks
