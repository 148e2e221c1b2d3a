// The registry of open inboxes, the owner lock that installs it, the steer expiry and the
// correction undo, on real journals in the test binary's data folder.
#include "ai/inbox/inbox_registry.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/inbox/inbox_owner_lock.hpp"
#include "ai/inbox/inbox_queue.hpp"
#include "ai/inbox/inbox_settings.hpp"
#include "ai/inbox/test_support.hpp"
#include "base/file_lock.hpp"
#include "base/paths.hpp"
#include "log/log.hpp"

namespace zelt::inbox {
namespace {

using testing::TestClock;

class InboxRegistryTest : public ::testing::Test {
 protected:
  // Files `text` in the inbox of `key`; the new entry.
  InboxEntry put(std::string_view key, std::string text, InboxKind kind = InboxKind::Followup,
                 std::string source = "telegram:1") {
    InboxEntry stored;
    NewInboxEntry request = testing::new_entry(std::move(text), std::move(source));
    request.kind = kind;
    EXPECT_TRUE(with_inbox_store(key, [&](InboxStore& store) {
      auto entry = enqueue_inbox_entry(store, request);
      ASSERT_TRUE(entry) << entry.error().text();
      stored = *entry;
    }));
    return stored;
  }
  InboxEntry entry_of(std::string_view key, const std::string& id) {
    InboxEntry found;
    with_inbox_store(key, [&](InboxStore& store) { found = store.entries.at(id); });
    return found;
  }
  static std::filesystem::path journal_of(std::string_view key) {
    return inbox_journal_path(base::data_path("ai/inbox"), key);
  }

  TestClock clock_;
  testing::OwnedInbox owned_{clock_.clock()};
};

TEST_F(InboxRegistryTest, OwnerLockInstallsOnceAndAnotherHolderLeavesItUninstalled) {
  // Taken twice in one process: the second call changes nothing.
  EXPECT_TRUE(take_inbox_owner_lock());
  EXPECT_EQ(installed_inbox_folder(), base::data_path("ai/inbox"));
  put("owner-c1", "hello");
  EXPECT_EQ(held_inbox_count(), 1u);

  // Handing the lock over uninstalls the inbox and drops the held stores.
  release_inbox_owner_lock();
  EXPECT_FALSE(durable_inbox_installed());
  EXPECT_EQ(held_inbox_count(), 0u);

  // Another handle on the lock file stands for a second process on the same data folder.
  auto other = base::FileLock::try_lock(base::data_path("ai/inbox/.owner.lock"));
  ASSERT_TRUE(other && *other);
  EXPECT_FALSE(take_inbox_owner_lock());
  EXPECT_TRUE(testing::main_log_has("[WARN ] [inbox.owner_busy] 另一个进程已持有 inbox owner 锁（"));
  EXPECT_TRUE(testing::main_log_has("）；本进程回退旧队列"));
  EXPECT_FALSE(durable_inbox_installed());
  bool ran = false;
  EXPECT_FALSE(with_inbox_store("owner-c1", [&](InboxStore&) { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_TRUE(expire_inbox_steers(1).empty());
  EXPECT_FALSE(undo_latest_inbox_correction("owner-c1"));

  other->reset();
  EXPECT_TRUE(take_inbox_owner_lock());
  // The journal written before the hand-over is read again.
  EXPECT_TRUE(with_inbox_store("owner-c1", [&](InboxStore& store) { EXPECT_EQ(store.entries.size(), 1u); }));
}

TEST_F(InboxRegistryTest, BlankKeysShareTheDefaultInboxAndStoresTakeThePublishedLimits) {
  EXPECT_EQ(inbox_registry_key("  "), "default");
  EXPECT_EQ(inbox_registry_key(" c1 "), "c1");
  const InboxEntry entry = put(" \t", "to default");
  EXPECT_EQ(entry.conversation_id, "default");
  EXPECT_TRUE(std::filesystem::exists(journal_of("default")));

  set_inbox_limits(InboxLimits{5, 4, 300, 9}, 0);
  with_inbox_store("default", [](InboxStore& store) {
    EXPECT_EQ(store.limits, (InboxLimits{5, 4, 300, 9}));
    EXPECT_EQ(store.retention_days, 0u);
    EXPECT_FALSE(store.flush_to_disk);
  });
}

TEST_F(InboxRegistryTest, HoldsAtMost256StoresAndEvictsOnlyThoseWithNothingOpen) {
  for (int i = 0; i < 256; ++i) put(fmt::format("full-{:03}", i), "waiting");
  ASSERT_EQ(held_inbox_count(), 256u);
  bool ran = false;
  EXPECT_FALSE(with_inbox_store("full-new", [&](InboxStore&) { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_TRUE(testing::main_log_has("[WARN ] [inbox.shadow] inbox 活跃会话达到上限 256，拒绝 full-new"));

  // A claimed entry keeps its store; a consumed one does not.
  with_inbox_store("full-000", [](InboxStore& store) {
    auto claimed = claim_inbox_entries(store, {InboxPhase::NextTurn, std::nullopt, std::nullopt, "driver", 1}, 0);
    ASSERT_TRUE(claimed && claimed->size() == 1);
  });
  EXPECT_FALSE(with_inbox_store("full-new", [](InboxStore&) {}));
  with_inbox_store("full-001", [](InboxStore& store) {
    auto claimed = claim_inbox_entries(store, {InboxPhase::NextTurn, std::nullopt, std::nullopt, "driver", 1},
                                       inbox_now_ms(store));
    ASSERT_TRUE(claimed && claimed->size() == 1);
    ASSERT_TRUE(consume_inbox_entry(store, claimed->front().id, "driver"));
  });
  EXPECT_TRUE(with_inbox_store("full-new", [&](InboxStore&) { ran = true; }));
  EXPECT_TRUE(ran);
  EXPECT_EQ(held_inbox_count(), 256u);
}

TEST_F(InboxRegistryTest, AStoreThatDoesNotOpenIsReportedAndNotHeld) {
  std::filesystem::create_directories(journal_of("broken-journal"));
  EXPECT_FALSE(with_inbox_store("broken-journal", [](InboxStore&) {}));
  EXPECT_TRUE(testing::main_log_has("[WARN ] [inbox.shadow] 打开 broken-journal 失败: inbox io: "));
  EXPECT_EQ(held_inbox_count(), 0u);
}

TEST_F(InboxRegistryTest, ABodyThatThrowsBreaksTheRegistryUntilItIsCleared) {
  put("poison-c1", "hello");
  EXPECT_FALSE(with_inbox_store("poison-c1", [](InboxStore&) { throw std::runtime_error("磁盘炸了"); }));
  bool ran = false;
  EXPECT_FALSE(with_inbox_store("poison-c2", [&](InboxStore&) { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_TRUE(testing::main_log_has("[WARN ] [inbox.shadow] registry 锁中毒: 上次持有者失败: 磁盘炸了"));
  EXPECT_FALSE(undo_latest_inbox_correction("poison-c1"));
  clear_inbox_registry();
  EXPECT_TRUE(with_inbox_store("poison-c2", [&](InboxStore&) { ran = true; }));
}

TEST_F(InboxRegistryTest, SteersAsOldAsTheTimeToLiveBecomeFollowUps) {
  constexpr std::uint64_t kTtl = 15 * 60000;
  const InboxEntry old1 = put("ttl-c1", "改成 yarn", InboxKind::Steer, "desktop:steer");
  const InboxEntry old2 = put("ttl-c2", "别删文件", InboxKind::Steer, "telegram:2");
  clock_.advance(1);
  const InboxEntry young = put("ttl-c1", "再等等", InboxKind::Steer, "desktop:steer");
  const InboxEntry claimed = put("ttl-c1", "已领取", InboxKind::Steer, "remote");
  with_inbox_store("ttl-c1", [](InboxStore& store) {
    ASSERT_TRUE(claim_inbox_entries(store, {InboxPhase::NextStep, "remote", std::nullopt, "driver", 1},
                                    inbox_now_ms(store)));
    store.limits.lease_secs = 1'000'000;
  });
  const InboxEntry followup = put("ttl-c1", "下一个", InboxKind::Followup, "desktop:queue");
  clock_.advance(kTtl - 1);  // old1 and old2 are exactly the TTL old, young one millisecond less

  EXPECT_TRUE(expire_inbox_steers(0).empty());
  auto converted = expire_inbox_steers(kTtl);
  std::sort(converted.begin(), converted.end(),
            [](const ConvertedSteer& a, const ConvertedSteer& b) { return a.conversation_key < b.conversation_key; });
  EXPECT_EQ(converted, (std::vector<ConvertedSteer>{{"ttl-c1", "desktop:steer", "改成 yarn"},
                                                    {"ttl-c2", "telegram:2", "别删文件"}}));
  EXPECT_TRUE(testing::main_log_has("[WARN ] [inbox.steer.ttl_expired] 2 pending Steer(s) timed out (15 min); converted to Followup"));

  EXPECT_EQ(entry_of("ttl-c1", old1.id).status, InboxStatus::Discarded);
  EXPECT_EQ(entry_of("ttl-c1", old1.id).discard_reason, "steer_ttl_expired");
  EXPECT_EQ(entry_of("ttl-c1", young.id).status, InboxStatus::Pending);
  EXPECT_EQ(entry_of("ttl-c1", claimed.id).status, InboxStatus::Claimed);
  EXPECT_EQ(entry_of("ttl-c1", followup.id).status, InboxStatus::Pending);
  with_inbox_store("ttl-c1", [&](InboxStore& store) {
    int converted_followups = 0;
    for (const auto& [id, entry] : store.entries) {
      if (entry.idempotency_key != "ttl:" + old1.id) continue;
      ++converted_followups;
      EXPECT_EQ(entry.kind, InboxKind::Followup);
      EXPECT_EQ(entry.phase, InboxPhase::NextTurn);
      EXPECT_EQ(entry.source, "desktop:steer");
      EXPECT_EQ(entry.text, "改成 yarn");
    }
    EXPECT_EQ(converted_followups, 1);
  });
}

TEST_F(InboxRegistryTest, ASteerWhoseFollowUpIsRefusedStaysForTheNextExpiry) {
  const InboxEntry steer = put("ttl-full", "换个方案", InboxKind::Steer, "telegram:3");
  set_inbox_limits(InboxLimits{1, 32, 200000, 60}, 7);
  with_inbox_store("ttl-full", [](InboxStore&) {});  // the store takes the lower limit
  clock_.advance(60000);
  EXPECT_TRUE(expire_inbox_steers(60000).empty());
  EXPECT_EQ(entry_of("ttl-full", steer.id).status, InboxStatus::Pending);
  set_inbox_limits(InboxLimits{}, 7);
  with_inbox_store("ttl-full", [](InboxStore&) {});
  EXPECT_EQ(expire_inbox_steers(60000).size(), 1u);
}

TEST_F(InboxRegistryTest, UndoRestoresTheNewestPendingCorrectedEntry) {
  const InboxEntry older = put("", "明天3点开会");
  clock_.advance(10);
  const InboxEntry newer = put("", "发邮件给张三", InboxKind::Followup, "telegram:9");
  with_inbox_store("default", [&](InboxStore& store) {
    ASSERT_TRUE(apply_inbox_correction(store, older.id, "明天4点开会", std::nullopt));
    ASSERT_TRUE(apply_inbox_correction(store, newer.id, "发邮件给李四", std::nullopt));
    // The newer corrected entry has been handed out and used.
    auto claimed = claim_inbox_entries(store, {InboxPhase::NextTurn, "telegram:9", std::nullopt, "driver", 2},
                                       inbox_now_ms(store));
    ASSERT_TRUE(claimed && claimed->size() == 1);
    ASSERT_TRUE(consume_inbox_entry(store, newer.id, "driver"));
  });
  const auto undone = undo_latest_inbox_correction("  ");
  ASSERT_TRUE(undone);
  EXPECT_EQ(undone->id, older.id);
  EXPECT_EQ(undone->text, "明天3点开会");
  EXPECT_TRUE(testing::main_log_has(fmt::format("[INFO ] [inbox.correction_undone] source=telegram:1 id={}", older.id)));
  EXPECT_FALSE(undo_latest_inbox_correction("default"));
  EXPECT_FALSE(undo_latest_inbox_correction("undo-empty"));
}

}  // namespace
}  // namespace zelt::inbox
