// The delivery worker of the notification outbox (notification_outbox.hpp): one thread per agent
// process, "notification-outbox", that runs a pass, then waits until it is woken or 30 seconds
// have passed, for the life of the process. A pass claims the due entries (attempts raised, next
// attempt pushed back) and stores the claim before it delivers anything, so that another pass or
// process does not send them again within their back-off; it then delivers them with the lock
// released, stores the results (sent, retried later, failed) and escalates the notifications that
// needed an acknowledgement and got none in time. Several processes may each run a worker on one
// outbox: the task-store lock and the claim keep them apart; a pass that cannot store its results
// may deliver an entry twice.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ai/tasks/notification_entry.hpp"
#include "base/error.hpp"
#include "base/record/record.hpp"
#include "base/text_truncate.hpp"

namespace zelt::config {
struct AiConfig;
}

namespace zelt::tasks {

// What one pass did; every key always written.
struct OutboxPassCounts {
  std::uint64_t attempted = 0;  // deliveries started
  std::uint64_t sent = 0;
  std::uint64_t retried = 0;    // failed with attempts left
  std::uint64_t failed = 0;     // failed with none left
  std::uint64_t escalated = 0;  // escalation entries added
  bool operator==(const OutboxPassCounts&) const = default;
};
constexpr auto record_fields(record::of<OutboxPassCounts>) {
  using C = OutboxPassCounts;
  return record::describe<C>("OutboxPassCounts", record::defaults, record::field("attempted", &C::attempted),
                             record::field("sent", &C::sent), record::field("retried", &C::retried),
                             record::field("failed", &C::failed), record::field("escalated", &C::escalated));
}

// The name of the worker's thread (shown cut to the 15 bytes Linux allows).
inline constexpr std::string_view kNotificationOutboxThreadName = "notification-outbox";
// The longest wait between two passes.
inline constexpr std::chrono::seconds kNotificationOutboxWait{30};

// The seconds a claimed entry waits before its next attempt, by its new `attempts`: 1 → 30,
// 2 → 120, 3 → 600, 4 → 1800, 5 and above → 3600.
std::int64_t notification_backoff_secs(std::uint32_t attempts);

// The task code's one-line cut (the base one): `text`, or its first `max_chars` characters and "…".
using base::truncate_chars;

// One delivery of one entry over its channel, without retries: success or the error text. Runs on
// the worker's thread (or the thread of a pass run on request) without any lock held.
using NotificationDelivery = std::function<Result<void>(const config::AiConfig& config, const NotificationEntry& entry)>;

// The delivery of the remote channels (Telegram, Discord, e-mail). Until one is installed every
// delivery fails with "notification delivery is not available in this build", so entries are
// retried and end `failed`, never reported sent. An empty function puts that answer back.
void install_notification_delivery(NotificationDelivery deliver);

// One delivery through the installed delivery, or that answer without one.
Result<void> deliver_notification(const config::AiConfig& config, const NotificationEntry& entry);

// The configuration a pass with work reads once and hands to its deliveries (the channel
// credentials): the process's current configuration, installed at program start. Until then the
// defaults.
void install_notification_config_source(std::function<config::AiConfig()> current_config);

// One pass at `now` (Unix seconds); never fails towards the caller. Without a due entry or an
// escalation candidate it returns zeros having taken no lock and read no configuration. Lock and
// save failures end the pass with the counts so far. Any thread; not under the task-store lock.
OutboxPassCounts process_notification_outbox(std::int64_t now);

// Adds the escalation entries due at `now` (one critical entry per escalation channel of each
// unacknowledged entry, with the dedupe key "{id}:escalation:{channel}") and wakes the worker when
// it added any; gives their number, 0 on a lock or save failure. Called by the pass.
std::size_t escalate_unacknowledged(std::int64_t now);

// Starts the worker thread once per process; later calls do nothing. A thread that cannot be
// started is logged at WARN ("通知 outbox worker 启动失败，将在下次入队时重试") and the next wake tries
// again. Any thread.
void start_notification_outbox_worker();

// Starts the worker when it is not running and makes its next wait end at once (a wake that comes
// during a pass makes the next pass start without waiting). Any thread; never blocks.
void wake_notification_outbox_worker();

// Waits at most `limit` for a wake of the worker; true when one ended the wait. A wake sent since
// the last wait ends it at once, and every wake sent so far counts as seen afterwards. The
// worker's thread (and tests).
bool wait_for_notification_outbox_wake(std::chrono::seconds limit);

// What the worker loop stands on; the thread uses the system clock and the process's wake.
struct OutboxWorkerLoop {
  std::function<std::int64_t()> now;  // Unix seconds
  // Waits at most `limit` for a wake; one that came since the last wait ends it at once.
  std::function<void(std::chrono::seconds limit)> wait;
};
// The process's loop: the system clock, the wait on the process's wake.
OutboxWorkerLoop notification_outbox_loop();

// One round of the loop: a pass at `loop.now()` (a pass that throws is logged at ERROR), the INFO
// line "通知 outbox: 尝试 {}，送达 {}，重试 {}，失败 {}，升级 {}" when it attempted or escalated
// something, then `loop.wait(kNotificationOutboxWait)`.
void run_notification_outbox_round(const OutboxWorkerLoop& loop);

// The body of the thread: rounds of notification_outbox_loop() for the life of the process.
[[noreturn]] void run_notification_outbox_worker();

// Tests: what a started worker thread runs in place of the worker loop (after naming itself).
// Set before anything in the process starts the worker; an empty function puts the loop back.
void set_notification_outbox_thread_body_for_testing(std::function<void()> body);

}  // namespace zelt::tasks
