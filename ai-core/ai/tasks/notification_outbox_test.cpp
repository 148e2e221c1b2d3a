// The outbox file through its operations, in the binary's temporary data directory: what enqueue
// stores and refuses, how acknowledging, retrying and dismissing move an entry and its
// escalations, the cap of a save, and files that do not read.
#include "ai/tasks/notification_outbox.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ai/tasks/notification_outbox_testing.hpp"
#include "ai/tasks/notification_outbox_worker.hpp"
#include "ai/tasks/task_store_testing.hpp"
#include "base/record/state_file.hpp"

namespace zelt::tasks {
namespace {

using testing::outbox_entry;
using testing::store_outbox;

class NotificationOutboxTest : public testing::TaskStoreTest {
 protected:
  static void store(std::vector<NotificationEntry> entries) { store_outbox(std::move(entries)); }
  static NotificationEntry entry_of(std::string_view id) { return testing::stored_outbox_entry(id); }
  static NotificationRequest email(std::string title, std::optional<std::string> key = std::nullopt) {
    NotificationRequest request = new_notification_request(NotifyChannel::Email, std::move(title), "body");
    request.dedupe_key = std::move(key);
    request.target = "ops@example.com";
    return request;
  }
};

TEST_F(NotificationOutboxTest, EdgeCases) {
  const struct {
    const char* name;
    std::function<void()> check;
  } cases[] = {
      {"a limit of 0 lists one entry, 501 at most 500, newest first",
       [] {
         std::vector<NotificationEntry> entries;
         for (int i = 0; i < 600; ++i) entries.push_back(outbox_entry("n" + std::to_string(i), 1000 + i % 300));
         store(entries);
         const auto one = list_recent_notifications(0);
         ASSERT_EQ(one.size(), 1u);
         EXPECT_EQ(one[0].id, "n299") << "the first of the newest, in file order";
         const auto most = list_recent_notifications(501);
         ASSERT_EQ(most.size(), 500u);
         EXPECT_EQ(most[1].id, "n599");
         EXPECT_EQ(most.back().created_at, 1050);
         EXPECT_EQ(list_recent_notifications(3).size(), 3u);
       }},
      {"dedupe keys differing by blanks stand for one entry on any channel, until it fails",
       [] {
         const auto first = enqueue_notification(email("first", "  k1 "));
         ASSERT_TRUE(first) << first.error().message;
         NotificationRequest telegram = email("second", "k1\t");
         telegram.channel = NotifyChannel::Telegram;
         EXPECT_EQ(enqueue_notification(telegram), first);
         ASSERT_EQ(load_outbox().entries.size(), 1u);
         EXPECT_EQ(load_outbox().entries[0].dedupe_key, "k1");
         OutboxFile outbox = load_outbox();
         outbox.entries[0].status = NotificationStatus::Failed;
         ASSERT_TRUE(save_outbox(outbox));
         const auto third = enqueue_notification(email("third", "k1"));
         ASSERT_TRUE(third);
         EXPECT_NE(*third, *first);
         EXPECT_EQ(load_outbox().entries.size(), 2u);
         // An acknowledged entry still stands for its key; a blank key is no key.
         ASSERT_TRUE(ack_notification(*third));
         EXPECT_EQ(enqueue_notification(email("fourth", "k1")), third);
         EXPECT_NE(enqueue_notification(email("a", " ")), enqueue_notification(email("b", "")));
         EXPECT_EQ(load_outbox().entries.size(), 4u);
       }},
      {"the immediate channels are refused with the file unchanged",
       [] {
         store({outbox_entry("n1", 5)});
         const std::string before = read_file(notification_outbox_path());
         const std::pair<NotifyChannel, std::string> immediate[] = {{NotifyChannel::Log, "log"},
                                                                    {NotifyChannel::StatusBar, "status_bar"}};
         for (const auto& [channel, word] : immediate) {
           const auto refused = enqueue_notification(new_notification_request(channel, "t", "b"));
           ASSERT_FALSE(refused);
           EXPECT_EQ(refused.error().message, word + " 通知不走 outbox（StatusBar/Log 为即时通道）");
         }
         EXPECT_EQ(read_file(notification_outbox_path()), before);
       }},
      {"a request is stored as given, with 0 attempts allowed raised to 1",
       [] {
         NotificationRequest request = email("t");
         request.max_attempts = 0;
         request.task_id = "task-1";
         request.task_name = "日报";
         request.severity = NotificationSeverity::Warning;
         request.ack_required = true;
         request.escalate_after_secs = 60;
         request.escalate_to = {NotifyChannel::Discord};
         const auto id = enqueue_notification(request);
         ASSERT_TRUE(id);
         const NotificationEntry e = entry_of(*id);
         EXPECT_EQ(e.id.size(), 36u);
         EXPECT_EQ(e.max_attempts, 1u);
         EXPECT_EQ(e.task_id, "task-1");
         EXPECT_EQ(e.task_name, "日报");
         EXPECT_EQ(e.severity, NotificationSeverity::Warning);
         EXPECT_TRUE(e.ack_required);
         EXPECT_EQ(e.escalate_after_secs, 60u);
         EXPECT_EQ(e.escalate_to, std::vector<NotifyChannel>{NotifyChannel::Discord});
         EXPECT_EQ(e.status, NotificationStatus::Queued);
         EXPECT_EQ(e.attempts, 0u);
         EXPECT_GT(e.created_at, 0);
         EXPECT_EQ(e.next_attempt_at, e.created_at);
         EXPECT_EQ(e.updated_at, e.created_at);
         EXPECT_FALSE(e.sent_at || e.acked_at || e.escalated_at || e.last_error);
         EXPECT_EQ(load_outbox().version, 1u);
       }},
      {"acknowledging skips the queued escalations and leaves a sent one; a second time is refused",
       [] {
         NotificationEntry sent = outbox_entry("e-sent", 2, NotificationStatus::Sent);
         sent.dedupe_key = "n1:escalation:email";
         NotificationEntry queued = outbox_entry("e-queued", 2);
         queued.dedupe_key = "n1:escalation:telegram";
         NotificationEntry other = outbox_entry("e-other", 2);
         other.dedupe_key = "n10:escalation:email";
         store({outbox_entry("n1", 1, NotificationStatus::Sent), sent, queued, other});
         EXPECT_TRUE(ack_notification("n1"));
         EXPECT_EQ(entry_of("n1").status, NotificationStatus::Acked);
         EXPECT_TRUE(entry_of("n1").acked_at);
         EXPECT_EQ(entry_of("e-sent").status, NotificationStatus::Sent);
         EXPECT_EQ(entry_of("e-queued").status, NotificationStatus::Skipped);
         EXPECT_GT(entry_of("e-queued").updated_at, 2);
         EXPECT_EQ(entry_of("e-other").status, NotificationStatus::Queued);
         EXPECT_FALSE(ack_notification("n1"));
         EXPECT_FALSE(ack_notification("n"));
         EXPECT_FALSE(dismiss_notification("n1"));
       }},
      {"dismissing skips the entry and its queued escalations, without an acknowledgement time",
       [] {
         NotificationEntry queued = outbox_entry("e", 2);
         queued.dedupe_key = "n1:escalation:email";
         store({outbox_entry("n1", 1, NotificationStatus::Failed), queued});
         EXPECT_TRUE(dismiss_notification("n1"));
         EXPECT_EQ(entry_of("n1").status, NotificationStatus::Skipped);
         EXPECT_FALSE(entry_of("n1").acked_at);
         EXPECT_EQ(entry_of("e").status, NotificationStatus::Skipped);
         EXPECT_FALSE(dismiss_notification("n1"));
         EXPECT_FALSE(retry_notification("n1"));
       }},
      {"retrying a sent entry queues it again from scratch; an acknowledged one is refused",
       [] {
         NotificationEntry sent = outbox_entry("n1", 1, NotificationStatus::Sent);
         sent.attempts = 4;
         sent.sent_at = 3;
         sent.escalated_at = 4;
         sent.next_attempt_at = 99;
         sent.last_error = "earlier";
         store({sent, outbox_entry("n2", 1, NotificationStatus::Acked)});
         EXPECT_TRUE(retry_notification("n1"));
         const NotificationEntry again = entry_of("n1");
         EXPECT_EQ(again.status, NotificationStatus::Queued);
         EXPECT_EQ(again.attempts, 0u);
         EXPECT_EQ(again.next_attempt_at, again.updated_at);
         EXPECT_GT(again.updated_at, 1);
         EXPECT_FALSE(again.last_error);
         EXPECT_EQ(again.sent_at, 3);
         EXPECT_EQ(again.escalated_at, 4);
         EXPECT_FALSE(retry_notification("n2"));
         EXPECT_FALSE(retry_notification("missing"));
       }},
      {"a save of 1001 entries keeps the 1000 newest in ascending order",
       [] {
         std::vector<NotificationEntry> entries;
         // Created times out of order; two share the oldest time, and the first of them goes.
         for (int i = 0; i < 1001; ++i)
           entries.push_back(outbox_entry("n" + std::to_string(i), i == 0 || i == 1 ? 0 : 2000 - i));
         store(entries);
         const OutboxFile kept = load_outbox();
         ASSERT_EQ(kept.entries.size(), 1000u);
         EXPECT_EQ(kept.entries.front().id, "n1");
         EXPECT_EQ(kept.entries[1].id, "n1000");
         EXPECT_EQ(kept.entries.back().id, "n2");
         EXPECT_TRUE(std::is_sorted(kept.entries.begin(), kept.entries.end(),
                                    [](const auto& a, const auto& b) { return a.created_at < b.created_at; }));
       }},
      {"missing severity, status and max_attempts read as info, queued and 5; an object of one word reads",
       [] {
         write_file(notification_outbox_path(),
                    R"({"entries":[{"id":"n1","channel":"telegram","title":"t","body":"b","created_at":3},)"
                    R"({"id":"n2","channel":{"discord":null},"title":"t","body":"b","created_at":3,)"
                    R"("severity":{"warning":null},"status":{"sent":null}}]})");
         const OutboxFile read = load_outbox();
         EXPECT_EQ(read.version, 0u);
         ASSERT_EQ(read.entries.size(), 2u);
         // The one-key object form of the three enumerations.
         EXPECT_EQ(read.entries[1].channel, NotifyChannel::Discord);
         EXPECT_EQ(read.entries[1].severity, NotificationSeverity::Warning);
         EXPECT_EQ(read.entries[1].status, NotificationStatus::Sent);
         EXPECT_EQ(read.entries[0].severity, NotificationSeverity::Info);
         EXPECT_EQ(read.entries[0].status, NotificationStatus::Queued);
         EXPECT_EQ(read.entries[0].max_attempts, 5u);
       }},
      {"a file with an entry without a title is copied aside, read as empty and replaced by the next save",
       [] {
         const std::string broken =
             R"({"version":1,"entries":[{"id":"n0","channel":"email","title":"t","body":"b","created_at":3},)"
             R"({"id":"n1","channel":"email","body":"b","created_at":3}]})";
         write_file(notification_outbox_path(), broken);
         EXPECT_TRUE(load_outbox().entries.empty());
         EXPECT_EQ(notification_totals(), NotificationTotals{});
         EXPECT_FALSE(ack_notification("n0"));
         const auto id = enqueue_notification(email("new"));
         ASSERT_TRUE(id);
         EXPECT_EQ(read_file(record::corrupt_backup_path(notification_outbox_path())), broken);
         ASSERT_EQ(load_outbox().entries.size(), 1u);
         EXPECT_EQ(load_outbox().entries[0].id, *id);
       }},
      {"totals count queued, failed and sent entries still waiting for their acknowledgement",
       [] {
         NotificationEntry waiting = outbox_entry("w", 1, NotificationStatus::Sent);
         waiting.ack_required = true;
         NotificationEntry acknowledged = waiting;
         acknowledged.id = "a";
         acknowledged.acked_at = 2;
         store({outbox_entry("q", 1), outbox_entry("f", 1, NotificationStatus::Failed), waiting,
                acknowledged, outbox_entry("s", 1, NotificationStatus::Sent),
                outbox_entry("k", 1, NotificationStatus::Skipped)});
         EXPECT_EQ(notification_totals(), (NotificationTotals{1, 1, 1, 6}));
         EXPECT_EQ(record::to_text_compact(notification_totals()), R"({"queued":1,"failed":1,"awaiting_ack":1,"total":6})");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(base::data_dir() / "ai");
    c.check();
  }
}

TEST_F(NotificationOutboxTest, TitleBodyAndTargetAreMaskedAndTheWorkerIsWoken) {
  testing::MaskedSecret secret("sk-live-123456");
  (void)wait_for_notification_outbox_wake(std::chrono::seconds(0));
  NotificationRequest request = email("key sk-live-123456");
  request.body = "body sk-live-123456";
  request.target = "sk-live-123456";
  const auto id = enqueue_notification(request);
  ASSERT_TRUE(id);
  EXPECT_TRUE(wait_for_notification_outbox_wake(std::chrono::seconds(0)));
  const NotificationEntry e = entry_of(*id);
  EXPECT_EQ(e.title, "key sk-****");
  EXPECT_EQ(e.body, "body sk-****");
  EXPECT_EQ(e.target, "sk-****");
  EXPECT_EQ(read_file(notification_outbox_path()).find("sk-live"), std::string::npos);

  // A refused enqueue wakes nobody; a retry does.
  ASSERT_FALSE(enqueue_notification(new_notification_request(NotifyChannel::Log, "t", "b")));
  EXPECT_FALSE(wait_for_notification_outbox_wake(std::chrono::seconds(0)));
  ASSERT_TRUE(retry_notification(*id));
  EXPECT_TRUE(wait_for_notification_outbox_wake(std::chrono::seconds(0)));
}

TEST_F(NotificationOutboxTest, FailedLockOrSaveChangesNothing) {
  // A folder where the file should be: every save fails; a folder where the lock file should be:
  // every lock fails.
  std::filesystem::create_directories(notification_outbox_path());
  const auto unsaved = enqueue_notification(email("t"));
  ASSERT_FALSE(unsaved);
  EXPECT_FALSE(unsaved.error().message.empty());
  std::filesystem::remove_all(base::data_dir() / "ai");

  store({outbox_entry("n1", 1)});
  std::filesystem::create_directories(tasks_store_lock_path());
  const auto unlocked = enqueue_notification(email("t"));
  ASSERT_FALSE(unlocked);
  EXPECT_TRUE(unlocked.error().message.starts_with("outbox 加锁失败: ")) << unlocked.error().message;
  EXPECT_FALSE(ack_notification("n1"));
  EXPECT_FALSE(retry_notification("n1"));
  EXPECT_FALSE(dismiss_notification("n1"));
  EXPECT_EQ(load_outbox().entries, std::vector<NotificationEntry>{outbox_entry("n1", 1)});
}

}  // namespace
}  // namespace zelt::tasks
