// The delivery worker on a real outbox file with the clock given: claims and back-off, results,
// escalation, two passes side by side, and the rounds of the loop. A recording delivery sits in
// the delivery slot; the worker thread of this binary never runs the loop (see below).
#include "ai/tasks/notification_outbox_worker.hpp"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ai/config/ai_config.hpp"
#include "ai/tasks/notification_outbox.hpp"
#include "ai/tasks/notification_outbox_testing.hpp"
#include "ai/tasks/task_lock_files.hpp"
#include "ai/tasks/task_store_testing.hpp"
#include "base/thread_name.hpp"

namespace zelt::tasks {
namespace {

using std::chrono::seconds;

// What the worker threads started in this binary did: they record their name and end, so no
// background pass ever touches the outbox of a test.
struct OutboxWorkerStarts {
  std::mutex mu;
  std::condition_variable cv;
  int runs = 0;            // guarded by mu
  std::string thread_name;  // guarded by mu
};
OutboxWorkerStarts& outbox_worker_starts() {
  static auto* starts = new OutboxWorkerStarts();
  return *starts;
}
[[maybe_unused]] const bool kOutboxWorkerLoopKeptOut = [] {
  set_notification_outbox_thread_body_for_testing([] {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    auto& starts = outbox_worker_starts();
    {
      std::lock_guard lock(starts.mu);
      ++starts.runs;
      starts.thread_name = name;
    }
    starts.cv.notify_all();
  });
  return true;
}();

constexpr std::int64_t kOutboxT = 1'700'000'000;

class NotificationWorkerTest : public testing::TaskStoreTest {
 protected:
  void SetUp() override {
    TaskStoreTest::SetUp();
    install_notification_config_source([this] {
      ++config_loads_;
      config::AiConfig config;
      config.enabled = true;
      return config;
    });
    install_notification_delivery([this](const config::AiConfig& config, const NotificationEntry& entry) -> Result<void> {
      EXPECT_TRUE(config.enabled) << "the pass's configuration reaches the delivery";
      delivered_.push_back(entry);
      if (fail_with_.empty()) return {};
      return std::unexpected(Error(fail_with_));
    });
    (void)wait_for_notification_outbox_wake(seconds(0));
  }
  void TearDown() override {
    install_notification_delivery({});
    install_notification_config_source({});
  }

  static NotificationEntry worker_entry(std::string id, NotificationStatus status = NotificationStatus::Queued) {
    NotificationEntry entry = testing::outbox_entry(std::move(id), kOutboxT, status);
    entry.task_id = "t1";
    entry.task_name = "nightly";
    entry.channel = NotifyChannel::Telegram;
    entry.target = "chat-7";
    entry.title = "build broke";
    entry.body = "see log";
    return entry;
  }
  static void store(std::vector<NotificationEntry> entries) { testing::store_outbox(std::move(entries)); }
  static NotificationEntry stored(std::size_t index) {
    const OutboxFile outbox = load_outbox();
    if (index >= outbox.entries.size()) {
      ADD_FAILURE() << "no entry " << index;
      return {};
    }
    return outbox.entries[index];
  }

  int config_loads_ = 0;
  std::vector<NotificationEntry> delivered_;
  std::string fail_with_;
};

TEST_F(NotificationWorkerTest, APassWithoutWorkTakesNoLockAndReadsNoConfiguration) {
  NotificationEntry acknowledged = worker_entry("acked", NotificationStatus::Sent);
  acknowledged.ack_required = true;
  acknowledged.escalate_after_secs = 60;
  acknowledged.acked_at = kOutboxT;
  NotificationEntry later = worker_entry("later");
  later.next_attempt_at = kOutboxT + 1;
  store({worker_entry("sent", NotificationStatus::Sent), acknowledged, later});
  // This thread holds the task-store lock: a pass that asked for it would wait for ever.
  auto held = lock_tasks_store();
  ASSERT_TRUE(held);
  EXPECT_EQ(process_notification_outbox(kOutboxT - 1), OutboxPassCounts{});
  EXPECT_EQ(process_notification_outbox(kOutboxT), OutboxPassCounts{});
  EXPECT_EQ(config_loads_, 0);
  EXPECT_TRUE(delivered_.empty());
}

TEST_F(NotificationWorkerTest, FailingDeliveriesBackOffThenFail) {
  // The slot as this build has it: nothing delivers.
  install_notification_delivery({});
  NotificationEntry entry = worker_entry("n1");
  entry.max_attempts = 3;
  store({entry});
  const struct {
    std::int64_t now;
    OutboxPassCounts counts;
    std::uint32_t attempts;
    std::int64_t next_attempt_at;
    NotificationStatus status;
  } passes[] = {
      {kOutboxT, {1, 0, 1, 0, 0}, 1, kOutboxT + 30, NotificationStatus::Queued},
      {kOutboxT + 29, {}, 1, kOutboxT + 30, NotificationStatus::Queued},
      {kOutboxT + 30, {1, 0, 1, 0, 0}, 2, kOutboxT + 150, NotificationStatus::Queued},
      {kOutboxT + 150, {1, 0, 0, 1, 0}, 3, kOutboxT + 750, NotificationStatus::Failed},
      {kOutboxT + 9999, {}, 3, kOutboxT + 750, NotificationStatus::Failed},
  };
  for (const auto& p : passes) {
    SCOPED_TRACE(p.now - kOutboxT);
    EXPECT_EQ(process_notification_outbox(p.now), p.counts);
    const NotificationEntry e = stored(0);
    EXPECT_EQ(e.attempts, p.attempts);
    EXPECT_EQ(e.next_attempt_at, p.next_attempt_at);
    EXPECT_EQ(e.status, p.status);
    EXPECT_EQ(e.last_error, "notification delivery is not available in this build");
    EXPECT_FALSE(e.sent_at);
  }
  EXPECT_EQ(config_loads_, 3);
}

TEST_F(NotificationWorkerTest, BackOffByAttemptsAndTheResultsStored) {
  const struct {
    std::uint32_t attempts;
    std::int64_t wait;
  } table[] = {{0, 30}, {1, 120}, {2, 600}, {3, 1800}, {4, 3600}, {7, 3600}, {4294967295u, 3600}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.attempts);
    NotificationEntry entry = worker_entry("n");
    entry.attempts = row.attempts;
    entry.max_attempts = 4294967295u;
    store({entry});
    EXPECT_EQ(process_notification_outbox(kOutboxT).attempted, 1u);
    EXPECT_EQ(stored(0).next_attempt_at, kOutboxT + row.wait);
    EXPECT_EQ(stored(0).attempts, row.attempts == 4294967295u ? row.attempts : row.attempts + 1);
  }

  // Delivered in file order with the claim already stored; a success clears the last error.
  testing::MaskedSecret secret("sk-live-99");
  NotificationEntry earlier = worker_entry("a");
  earlier.last_error = "timeout";
  store({earlier, worker_entry("b", NotificationStatus::Sent), worker_entry("c")});
  delivered_.clear();
  EXPECT_EQ(process_notification_outbox(kOutboxT), (OutboxPassCounts{2, 2, 0, 0, 0}));
  ASSERT_EQ(delivered_.size(), 2u);
  EXPECT_EQ(delivered_[0].id, "a");
  EXPECT_EQ(delivered_[0].attempts, 1u);
  EXPECT_EQ(delivered_[0].next_attempt_at, kOutboxT + 30);
  EXPECT_EQ(delivered_[1].id, "c");
  EXPECT_EQ(stored(0).status, NotificationStatus::Sent);
  EXPECT_EQ(stored(0).sent_at, kOutboxT);
  EXPECT_FALSE(stored(0).last_error);

  // The error of a failed delivery is masked before it is stored.
  fail_with_ = "HTTP 401 for token sk-live-99";
  store({worker_entry("d")});
  EXPECT_EQ(process_notification_outbox(kOutboxT), (OutboxPassCounts{1, 0, 1, 0, 0}));
  EXPECT_EQ(stored(0).last_error, "HTTP 401 for token sk-****");
  EXPECT_EQ(stored(0).updated_at, kOutboxT);
}

TEST_F(NotificationWorkerTest, UnacknowledgedEntriesEscalateOnceToTheirDeliveringChannels) {
  NotificationEntry needs_ack = worker_entry("n1", NotificationStatus::Sent);
  needs_ack.ack_required = true;
  needs_ack.escalate_after_secs = 600;
  needs_ack.escalate_to = {NotifyChannel::Email, NotifyChannel::Log};
  needs_ack.max_attempts = 0;
  NotificationEntry immediate_only = worker_entry("n2", NotificationStatus::Sent);
  immediate_only.ack_required = true;
  immediate_only.escalate_after_secs = 600;
  immediate_only.escalate_to = {NotifyChannel::StatusBar, NotifyChannel::Log};
  store({needs_ack, immediate_only});

  EXPECT_EQ(process_notification_outbox(kOutboxT + 599), OutboxPassCounts{});
  EXPECT_EQ(config_loads_, 0);
  EXPECT_EQ(process_notification_outbox(kOutboxT + 600), (OutboxPassCounts{0, 0, 0, 0, 1}));
  EXPECT_TRUE(wait_for_notification_outbox_wake(seconds(0))) << "woken to send the escalation";
  const OutboxFile outbox = load_outbox();
  ASSERT_EQ(outbox.entries.size(), 3u);
  EXPECT_EQ(outbox.entries[0].escalated_at, kOutboxT + 600);
  EXPECT_EQ(outbox.entries[0].updated_at, kOutboxT + 600);
  EXPECT_FALSE(outbox.entries[1].escalated_at) << "no channel to escalate to";
  const NotificationEntry& escalation = outbox.entries[2];
  EXPECT_EQ(escalation.id.size(), 36u);
  EXPECT_EQ(escalation.channel, NotifyChannel::Email);
  EXPECT_EQ(escalation.target, "chat-7");
  EXPECT_EQ(escalation.task_id, "t1");
  EXPECT_EQ(escalation.task_name, "nightly");
  EXPECT_EQ(escalation.severity, NotificationSeverity::Critical);
  EXPECT_EQ(escalation.title, "[升级] build broke");
  EXPECT_EQ(escalation.body, "通知发送后 600 秒仍未确认，升级提醒。\n\nsee log");
  EXPECT_EQ(escalation.dedupe_key, "n1:escalation:email");
  EXPECT_FALSE(escalation.ack_required);
  EXPECT_EQ(escalation.escalate_after_secs, 0u);
  EXPECT_TRUE(escalation.escalate_to.empty());
  EXPECT_EQ(escalation.max_attempts, 1u);
  EXPECT_EQ(escalation.status, NotificationStatus::Queued);
  EXPECT_EQ(escalation.next_attempt_at, kOutboxT + 600);
  EXPECT_EQ(escalation.created_at, kOutboxT + 600);

  // The next pass sends the escalation and adds nothing; the entry without a delivering channel
  // is looked at by every pass and never escalated.
  EXPECT_EQ(process_notification_outbox(kOutboxT + 600), (OutboxPassCounts{1, 1, 0, 0, 0}));
  EXPECT_EQ(process_notification_outbox(kOutboxT + 9000), OutboxPassCounts{});
  EXPECT_EQ(load_outbox().entries.size(), 3u);
  EXPECT_EQ(config_loads_, 3);
  EXPECT_FALSE(stored(1).escalated_at);
}

TEST_F(NotificationWorkerTest, AnAcknowledgementBeforeTheEscalationIsSentSkipsIt) {
  NotificationEntry needs_ack = worker_entry("n1", NotificationStatus::Sent);
  needs_ack.ack_required = true;
  needs_ack.escalate_after_secs = 60;
  // An escalation that failed earlier does not hold its key.
  NotificationEntry failed = worker_entry("old", NotificationStatus::Failed);
  failed.dedupe_key = "n1:escalation:telegram";
  store({needs_ack, failed});
  EXPECT_EQ(escalate_unacknowledged(kOutboxT + 60), 1u);
  EXPECT_EQ(escalate_unacknowledged(kOutboxT + 61), 0u);
  ASSERT_TRUE(ack_notification("n1"));
  EXPECT_EQ(stored(2).status, NotificationStatus::Skipped);
  EXPECT_EQ(process_notification_outbox(kOutboxT + 60), OutboxPassCounts{});
  EXPECT_TRUE(delivered_.empty());
}

TEST_F(NotificationWorkerTest, AnEntryAcknowledgedDuringItsDeliveryStaysAcknowledged) {
  store({worker_entry("n1")});
  install_notification_delivery([](const config::AiConfig&, const NotificationEntry& entry) -> Result<void> {
    EXPECT_TRUE(ack_notification(entry.id)) << "the lock is free while delivering";
    return {};
  });
  EXPECT_EQ(process_notification_outbox(kOutboxT), (OutboxPassCounts{1, 0, 0, 0, 0}));
  EXPECT_EQ(stored(0).status, NotificationStatus::Acked);
  EXPECT_FALSE(stored(0).sent_at);
}

TEST_F(NotificationWorkerTest, TwoPassesSideBySideDeliverAnEntryOnce) {
  store({worker_entry("n1"), worker_entry("n2")});
  std::vector<std::string> sent;
  OutboxPassCounts second;
  std::atomic<bool> second_ran{false};
  install_notification_delivery([&](const config::AiConfig&, const NotificationEntry& entry) -> Result<void> {
    sent.push_back(entry.id);
    // The second worker, with its own lock handles, passes while the first delivers.
    if (!second_ran.exchange(true))
      std::thread([&] { second = process_notification_outbox(kOutboxT + 29); }).join();
    return {};
  });
  EXPECT_EQ(process_notification_outbox(kOutboxT), (OutboxPassCounts{2, 2, 0, 0, 0}));
  EXPECT_EQ(second, OutboxPassCounts{});
  EXPECT_EQ(sent, (std::vector<std::string>{"n1", "n2"}));
  EXPECT_EQ(stored(0).attempts, 1u);
  EXPECT_EQ(stored(1).status, NotificationStatus::Sent);
}

TEST_F(NotificationWorkerTest, LoopRoundsLogOnlyWhatTheyDid) {
  std::vector<seconds> waits;
  std::int64_t now = kOutboxT;
  const OutboxWorkerLoop loop{[&] { return now; }, [&](seconds limit) { waits.push_back(limit); }};
  const std::string line = "通知 outbox: 尝试";

  // An empty outbox: a pass each round, each followed by a wait of 30 s, and no line.
  for (int i = 0; i < 3; ++i) run_notification_outbox_round(loop);
  EXPECT_EQ(waits, (std::vector<seconds>{seconds(30), seconds(30), seconds(30)}));
  EXPECT_EQ(log_count(line), 0u) << log_text();

  // Escalation alone is logged.
  NotificationEntry needs_ack = worker_entry("n1", NotificationStatus::Sent);
  needs_ack.ack_required = true;
  needs_ack.escalate_after_secs = 10;
  store({needs_ack});
  now = kOutboxT + 10;
  run_notification_outbox_round(loop);
  EXPECT_EQ(log_count("[ai.tasks] 通知 outbox: 尝试 0，送达 0，重试 0，失败 0，升级 1"), 1u) << log_text();
  // Then the escalation is sent.
  run_notification_outbox_round(loop);
  EXPECT_EQ(log_count("[ai.tasks] 通知 outbox: 尝试 1，送达 1，重试 0，失败 0，升级 0"), 1u) << log_text();

  // A pass that throws is logged and the round still waits.
  install_notification_delivery([](const config::AiConfig&, const NotificationEntry&) -> Result<void> {
    throw std::runtime_error("boom");
  });
  store({worker_entry("n2")});
  run_notification_outbox_round(loop);
  EXPECT_EQ(log_count("[ai.tasks] 通知 outbox 处理失败: boom"), 1u) << log_text();
  EXPECT_EQ(waits.size(), 6u);
}

TEST_F(NotificationWorkerTest, AWakeDuringAPassEndsTheNextWaitAtOnce) {
  store({worker_entry("n1")});
  install_notification_delivery([](const config::AiConfig&, const NotificationEntry&) -> Result<void> {
    wake_notification_outbox_worker();
    wake_notification_outbox_worker();
    return {};
  });
  std::vector<bool> woken;
  const OutboxWorkerLoop loop{[] { return kOutboxT; },
                              [&](seconds limit) { woken.push_back(wait_for_notification_outbox_wake(limit)); }};
  run_notification_outbox_round(loop);
  ASSERT_EQ(woken, std::vector<bool>{true});
  // Both wakes were answered by that one; nothing is pending now.
  EXPECT_FALSE(wait_for_notification_outbox_wake(seconds(0)));
}

TEST_F(NotificationWorkerTest, TheWorkerThreadStartsOnceUnderItsName) {
  start_notification_outbox_worker();
  start_notification_outbox_worker();
  wake_notification_outbox_worker();
  auto& starts = outbox_worker_starts();
  std::unique_lock lock(starts.mu);
  starts.cv.wait(lock, [&] { return starts.runs > 0; });
  EXPECT_EQ(starts.runs, 1);
  EXPECT_EQ(starts.thread_name, base::thread_name_within_limit(kNotificationOutboxThreadName));
  EXPECT_EQ(starts.thread_name, "notification-ou");
}

TEST(NotificationTruncateChars, CutsAfterMaxCharacters) {
  const struct {
    const char* text;
    std::size_t max;
    const char* shown;
  } cases[] = {
      {"abc", 3, "abc"}, {"abcd", 3, "abc…"}, {"通知送达", 4, "通知送达"},
      {"通知送达了", 4, "通知送达…"}, {"", 0, ""}, {"a", 0, "…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(truncate_chars(c.text, c.max), c.shown);
  }
}

}  // namespace
}  // namespace zelt::tasks
