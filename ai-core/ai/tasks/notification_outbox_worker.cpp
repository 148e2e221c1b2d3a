#include "ai/tasks/notification_outbox_worker.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <iterator>
#include <limits>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ai/config/ai_config.hpp"
#include "ai/tasks/notification_outbox.hpp"
#include "ai/tasks/task_lock_files.hpp"
#include "base/channel.hpp"
#include "base/text_truncate.hpp"
#include "base/thread_name.hpp"
#include "base/time.hpp"
#include "base/uuid.hpp"
#include "log/log.hpp"
#include "log/redaction.hpp"

namespace zelt::tasks {
namespace {

constexpr std::string_view kDeliveryNotBuilt = "notification delivery is not available in this build";

struct WorkerSlots {
  NotificationDelivery deliver;
  std::function<config::AiConfig()> current_config;
  std::function<void()> thread_body;  // tests only
};
std::mutex slots_mu;
WorkerSlots& worker_slots() {  // guarded by slots_mu
  static auto* slots = new WorkerSlots();
  return *slots;
}

std::atomic<bool> worker_started{false};

// The worker's wake: a message waiting in the channel is a wake the worker has not seen yet.
base::Channel<char>& wake_channel() {
  static auto* channel = new base::Channel<char>();
  return *channel;
}
void forget_pending_wakes() {
  while (wake_channel().try_receive()) {
  }
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

bool is_due(const NotificationEntry& entry, std::int64_t now) {
  return entry.status == NotificationStatus::Queued && entry.next_attempt_at <= now;
}

bool is_open(NotificationStatus status) {
  return status == NotificationStatus::Queued || status == NotificationStatus::Sent ||
         status == NotificationStatus::Failed;
}

// An entry that waited for an acknowledgement longer than it may and has not been escalated yet.
bool is_escalation_candidate(const NotificationEntry& entry, std::int64_t now) {
  if (!entry.ack_required || entry.acked_at || !is_open(entry.status) || entry.escalated_at) return false;
  if (entry.escalate_after_secs == 0) return false;
  return static_cast<__int128>(now) >=
         static_cast<__int128>(entry.created_at) + static_cast<__int128>(entry.escalate_after_secs);
}

// The channels an escalation of `entry` goes to, the immediate ones left out.
std::vector<NotifyChannel> escalation_channels(const NotificationEntry& entry) {
  std::vector<NotifyChannel> channels =
      entry.escalate_to.empty() ? std::vector<NotifyChannel>{entry.channel} : entry.escalate_to;
  std::erase_if(channels, [](NotifyChannel c) { return c == NotifyChannel::StatusBar || c == NotifyChannel::Log; });
  return channels;
}

NotificationEntry escalation_entry(const NotificationEntry& escalated, NotifyChannel channel, std::string key,
                                   std::int64_t now) {
  NotificationEntry entry;
  entry.id = base::uuid_v4();
  entry.task_id = escalated.task_id;
  entry.task_name = escalated.task_name;
  entry.channel = channel;
  entry.target = escalated.target;  // kept also when the channel differs
  entry.severity = NotificationSeverity::Critical;
  entry.title = log::redact_json_or_text("[升级] " + escalated.title);
  entry.body = log::redact_json_or_text(
      fmt::format("通知发送后 {} 秒仍未确认，升级提醒。\n\n{}", escalated.escalate_after_secs, escalated.body));
  entry.dedupe_key = std::move(key);
  entry.max_attempts = std::max<std::uint32_t>(escalated.max_attempts, 1);
  entry.next_attempt_at = now;
  entry.created_at = now;
  entry.updated_at = now;
  return entry;
}

config::AiConfig pass_config() {
  std::function<config::AiConfig()> source;
  {
    std::lock_guard lock(slots_mu);
    source = worker_slots().current_config;
  }
  return source ? source() : config::AiConfig{};
}

// Stores the outcome of one delivery in `entry` and counts it.
void record_delivery(NotificationEntry& entry, const Result<void>& outcome, std::int64_t now,
                     OutboxPassCounts& counts) {
  entry.updated_at = now;
  if (outcome) {
    entry.status = NotificationStatus::Sent;
    entry.sent_at = now;
    entry.last_error.reset();
    ++counts.sent;
    return;
  }
  entry.last_error = log::redact_json_or_text(outcome.error().message);
  // The claim already set the time of the next attempt.
  if (entry.attempts < std::max<std::uint32_t>(entry.max_attempts, 1)) {
    ++counts.retried;
  } else {
    entry.status = NotificationStatus::Failed;
    ++counts.failed;
  }
}

struct Delivered {
  std::string id;
  Result<void> outcome;
};

bool wait_for_wake(std::chrono::seconds limit) {
  if (!wake_channel().receive_for(limit)) return false;
  forget_pending_wakes();  // every wake so far is answered by the one next pass
  return true;
}

}  // namespace

std::int64_t notification_backoff_secs(std::uint32_t attempts) {
  switch (attempts) {
    case 0:
    case 1:
      return 30;
    case 2:
      return 120;
    case 3:
      return 600;
    case 4:
      return 1800;
    default:
      return 3600;
  }
}

void install_notification_delivery(NotificationDelivery deliver) {
  std::lock_guard lock(slots_mu);
  worker_slots().deliver = std::move(deliver);
}

void install_notification_config_source(std::function<config::AiConfig()> current_config) {
  std::lock_guard lock(slots_mu);
  worker_slots().current_config = std::move(current_config);
}

Result<void> deliver_notification(const config::AiConfig& config, const NotificationEntry& entry) {
  NotificationDelivery delivery;
  {
    std::lock_guard lock(slots_mu);
    delivery = worker_slots().deliver;
  }
  if (!delivery) return std::unexpected(Error(std::string(kDeliveryNotBuilt)));
  return delivery(config, entry);
}

OutboxPassCounts process_notification_outbox(std::int64_t now) {
  {
    // A look without the lock: most passes find nothing to do and touch nothing.
    const OutboxFile outbox = load_outbox();
    const bool work = std::any_of(outbox.entries.begin(), outbox.entries.end(), [now](const NotificationEntry& e) {
      return is_due(e, now) || is_escalation_candidate(e, now);
    });
    if (!work) return {};
  }
  const config::AiConfig config = pass_config();

  // The claim is stored before anything is delivered, so that a pass elsewhere that looks before
  // the results are written leaves these entries alone until their back-off has passed.
  std::vector<NotificationEntry> batch;
  {
    auto lock = lock_tasks_store();
    if (!lock) return {};
    OutboxFile outbox = load_outbox();
    for (NotificationEntry& entry : outbox.entries) {
      if (!is_due(entry, now)) continue;
      if (entry.attempts < std::numeric_limits<std::uint32_t>::max()) ++entry.attempts;
      entry.updated_at = now;
      entry.next_attempt_at = saturating_add(now, notification_backoff_secs(entry.attempts));
      batch.push_back(entry);
    }
    if (!batch.empty() && !save_outbox(std::move(outbox))) return {};
  }

  OutboxPassCounts counts;
  if (!batch.empty()) {
    // Deliveries run without the lock, so slow channels hold up no enqueue.
    std::vector<Delivered> results;
    results.reserve(batch.size());
    for (const NotificationEntry& entry : batch) {
      ++counts.attempted;
      results.push_back(Delivered{entry.id, deliver_notification(config, entry)});
    }
    auto lock = lock_tasks_store();
    if (!lock) return counts;  // the entries stay claimed and are tried after their back-off
    OutboxFile outbox = load_outbox();
    for (const Delivered& result : results) {
      auto found = std::find_if(outbox.entries.begin(), outbox.entries.end(),
                                [&](const NotificationEntry& e) { return e.id == result.id; });
      // An entry acknowledged or dismissed meanwhile keeps its final state.
      if (found == outbox.entries.end() || !is_open(found->status)) continue;
      record_delivery(*found, result.outcome, now, counts);
    }
    if (!save_outbox(std::move(outbox))) return counts;
  }
  counts.escalated = escalate_unacknowledged(now);
  return counts;
}

std::size_t escalate_unacknowledged(std::int64_t now) {
  std::size_t made = 0;
  {
    auto lock = lock_tasks_store();
    if (!lock) return 0;
    OutboxFile outbox = load_outbox();
    std::set<std::string, std::less<>> keys;
    for (const NotificationEntry& entry : outbox.entries)
      if (entry.dedupe_key && entry.status != NotificationStatus::Failed && entry.status != NotificationStatus::Skipped)
        keys.insert(*entry.dedupe_key);
    std::vector<NotificationEntry> added;
    for (NotificationEntry& entry : outbox.entries) {
      if (!is_escalation_candidate(entry, now)) continue;
      const std::vector<NotifyChannel> channels = escalation_channels(entry);
      if (channels.empty()) continue;  // stays a candidate
      entry.escalated_at = now;
      entry.updated_at = now;
      for (const NotifyChannel channel : channels) {
        std::string key = fmt::format("{}:escalation:{}", entry.id, record::word(channel));
        if (!keys.insert(key).second) continue;
        added.push_back(escalation_entry(entry, channel, std::move(key), now));
      }
    }
    // Without a new entry nothing is saved, the marks above included.
    if (added.empty()) return 0;
    made = added.size();
    std::move(added.begin(), added.end(), std::back_inserter(outbox.entries));
    if (!save_outbox(std::move(outbox))) return 0;
  }
  wake_notification_outbox_worker();
  return made;
}

void start_notification_outbox_worker() {
  if (worker_started.exchange(true)) return;
  std::function<void()> body;
  {
    std::lock_guard lock(slots_mu);
    body = worker_slots().thread_body;
  }
  try {
    std::thread([body = std::move(body)] {
      base::name_this_thread(kNotificationOutboxThreadName);
      if (body) {
        body();
        return;
      }
      run_notification_outbox_worker();
    }).detach();
  } catch (const std::system_error&) {
    worker_started = false;
    log::warn("ai.tasks", "通知 outbox worker 启动失败，将在下次入队时重试");
  }
}

void wake_notification_outbox_worker() {
  start_notification_outbox_worker();
  wake_channel().send('w');
}

bool wait_for_notification_outbox_wake(std::chrono::seconds limit) { return wait_for_wake(limit); }

OutboxWorkerLoop notification_outbox_loop() {
  return OutboxWorkerLoop{[] { return static_cast<std::int64_t>(base::unix_now_secs()); },
                          [](std::chrono::seconds limit) { wait_for_wake(limit); }};
}

void run_notification_outbox_round(const OutboxWorkerLoop& loop) {
  OutboxPassCounts counts;
  try {
    counts = process_notification_outbox(loop.now());
  } catch (...) {
    // The loop lives as long as the process: one failing pass must not end it.
    log::error("ai.tasks", fmt::format("通知 outbox 处理失败: {}", base::panic_payload_text(std::current_exception())));
  }
  if (counts.attempted != 0 || counts.escalated != 0) {
    log::info("ai.tasks", fmt::format("通知 outbox: 尝试 {}，送达 {}，重试 {}，失败 {}，升级 {}", counts.attempted,
                                      counts.sent, counts.retried, counts.failed, counts.escalated));
  }
  loop.wait(kNotificationOutboxWait);
}

void run_notification_outbox_worker() {
  // Wakes sent before the first pass are answered by it.
  forget_pending_wakes();
  const OutboxWorkerLoop loop = notification_outbox_loop();
  for (;;) run_notification_outbox_round(loop);
}

void set_notification_outbox_thread_body_for_testing(std::function<void()> body) {
  std::lock_guard lock(slots_mu);
  worker_slots().thread_body = std::move(body);
}

}  // namespace zelt::tasks
