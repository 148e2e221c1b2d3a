// The session's shadow of its queues on real journals of the durable inbox in the test binary's
// data folder, with the registry's clock set by the test.
#include "ai/session/inbox_shadow.hpp"

#include <filesystem>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "ai/inbox/inbox_owner_lock.hpp"
#include "ai/inbox/inbox_queue.hpp"
#include "ai/inbox/inbox_settings.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "ai/inbox/test_support.hpp"
#include "base/paths.hpp"

namespace zelt::session {
namespace {

using inbox::InboxKind;
using inbox::InboxPhase;
using inbox::InboxStatus;

class InboxShadowTest : public ::testing::Test {
 protected:
  // A data folder of the test's own, so that every test starts with empty journals.
  zelt::testing::ScopedTempDir data_;
  zelt::testing::ScopedEnv data_env_{"ZELT_DATA_DIR", data_.path().string()};

  std::string put(std::string_view key, std::string_view source, InboxKind kind, std::string_view text,
                  InboxPriority priority = InboxPriority::Normal,
                  const std::optional<std::string>& idempotency_key = std::nullopt) {
    clock_.advance(1);
    const InboxPhase phase = kind == InboxKind::Followup ? InboxPhase::NextTurn : InboxPhase::NextStep;
    auto id = shadow_enqueue(key, source, kind, phase, priority, text, idempotency_key);
    EXPECT_TRUE(id);
    return id.value_or("");
  }
  inbox::InboxEntries entries_of(std::string_view key) {
    inbox::InboxEntries entries;
    inbox::with_inbox_store(key, [&](inbox::InboxStore& store) { entries = store.entries; }, inbox::StoreCompaction::Skip);
    return entries;
  }
  InboxStatus status_of(std::string_view key, const std::string& id) { return entries_of(key).at(id).status; }

  inbox::testing::TestClock clock_;
  inbox::testing::OwnedInbox owned_{clock_.clock()};
};

TEST_F(InboxShadowTest, ABlankKeyWorksOnTheDefaultInbox) {
  const std::string id = put(" ", "desktop:queue", InboxKind::Followup, "hello", InboxPriority::Normal, "blank-k1");
  EXPECT_EQ(shadow_find_by_idempotency_key("default", "blank-k1"), id);
  EXPECT_EQ(shadow_find_by_idempotency_key("\t", "blank-k1"), id);
  EXPECT_EQ(shadow_find_by_idempotency_key("default", ""), std::nullopt);
  EXPECT_EQ(entries_of("default").at(id).conversation_id, "default");
}

TEST_F(InboxShadowTest, AFullRegistryRefusesANewKeyUntilOneInboxIsIdle) {
  config::testing::LogLines log;
  for (int i = 0; i < 256; ++i) put(fmt::format("shadow-full-{:03}", i), "s", InboxKind::Steer, "waiting");
  EXPECT_EQ(shadow_enqueue("shadow-new", "s", InboxKind::Steer, InboxPhase::NextStep, InboxPriority::Normal, "x"),
            std::nullopt);
  EXPECT_EQ(log.count("inbox 活跃会话达到上限 256，拒绝 shadow-new"), 1u);
  EXPECT_EQ(snapshot_shadow_inbox("shadow-new", 6), inbox::InboxQueueView{});
  EXPECT_EQ(shadow_consume_first("shadow-full-017", "s", InboxKind::Steer, 1), 1u);
  EXPECT_TRUE(shadow_enqueue("shadow-new", "s", InboxKind::Steer, InboxPhase::NextStep, InboxPriority::Normal, "x"));
  EXPECT_EQ(snapshot_shadow_inbox("shadow-new", 6).pending, 1u);
  EXPECT_EQ(inbox::held_inbox_count(), 256u);
}

TEST_F(InboxShadowTest, BulkOperationsTakeEntriesInClaimOrderAndKeepOtherKinds) {
  const std::string normal = put("bulk-c1", "desktop:steer", InboxKind::Steer, "older normal");
  const std::string high = put("bulk-c1", "desktop:steer", InboxKind::Steer, "newer high", InboxPriority::High);
  EXPECT_EQ(shadow_discard_first("bulk-c1", "desktop:steer", InboxKind::Steer, 0, "r"), 0u);
  EXPECT_EQ(shadow_discard_first("bulk-c1", "desktop:steer", InboxKind::Steer, 1, "steering_overflow"), 1u);
  EXPECT_EQ(status_of("bulk-c1", high), InboxStatus::Discarded);
  EXPECT_EQ(entries_of("bulk-c1").at(high).discard_reason, "steering_overflow");
  EXPECT_EQ(status_of("bulk-c1", normal), InboxStatus::Pending);

  const std::string inject = put("bulk-c1", "desktop:steer", InboxKind::Inject, "context");
  const std::string followup = put("bulk-c1", "desktop:steer", InboxKind::Followup, "next");
  const std::string other = put("bulk-c1", "desktop:queue", InboxKind::Steer, "other source");
  EXPECT_EQ(shadow_discard_pending_any_kind("bulk-c1", "desktop:steer", "queue_cleared"), 3u);
  EXPECT_EQ(status_of("bulk-c1", normal), InboxStatus::Discarded);
  EXPECT_EQ(status_of("bulk-c1", inject), InboxStatus::Discarded);
  EXPECT_EQ(status_of("bulk-c1", followup), InboxStatus::Discarded);
  EXPECT_EQ(status_of("bulk-c1", other), InboxStatus::Pending);

  const std::string f1 = put("bulk-c2", "desktop:queue", InboxKind::Followup, "f1");
  const std::string s1 = put("bulk-c2", "desktop:queue", InboxKind::Steer, "s1");
  EXPECT_EQ(shadow_discard_pending("bulk-c2", "desktop:queue", InboxKind::Followup, "queue_cleared"), 1u);
  EXPECT_EQ(status_of("bulk-c2", f1), InboxStatus::Discarded);
  EXPECT_EQ(status_of("bulk-c2", s1), InboxStatus::Pending);
  EXPECT_EQ(shadow_consume_first("bulk-c2", "desktop:queue", InboxKind::Steer, 5), 1u);
  EXPECT_EQ(status_of("bulk-c2", s1), InboxStatus::Consumed);
  EXPECT_TRUE(entries_of("bulk-c2").at(s1).closed_at_unix_ms);
}

TEST_F(InboxShadowTest, ClaimsAndCompletionsAnswerOnlyTheirOwner) {
  config::testing::LogLines log;
  const std::string id = put("claim-c1", "desktop:steer", InboxKind::Steer, "a");
  put("claim-c1", "desktop:steer", InboxKind::Inject, "b");
  EXPECT_TRUE(shadow_claim_source("claim-c1", InboxPhase::NextStep, "desktop:steer", " ", 4).empty());
  EXPECT_EQ(log.count("[WARN ] [inbox.shadow] claim_source 失败: inbox invalid: owner 为空"), 1u);
  EXPECT_EQ(inbox_shadow_mark_complete("claim-c1", id, "driver"), false) << "not claimed";
  EXPECT_EQ(log.count(fmt::format("complete {} 失败: inbox entry is not pending: {}", id, id)), 1u);

  const auto claimed =
      shadow_claim_source_kind("claim-c1", InboxPhase::NextStep, "desktop:steer", InboxKind::Steer, "driver", 4);
  ASSERT_EQ(claimed.size(), 1u);
  EXPECT_EQ(claimed[0].id, id);
  EXPECT_FALSE(inbox_shadow_mark_complete("claim-c1", id, "remote-respawn"));
  EXPECT_EQ(log.count(fmt::format("complete {} 失败: inbox owner mismatch for {}: expected driver, actual remote-respawn",
                                  id, id)),
            1u);
  EXPECT_TRUE(inbox_shadow_mark_complete("claim-c1", id, "driver"));
  EXPECT_EQ(status_of("claim-c1", id), InboxStatus::Consumed);
}

TEST_F(InboxShadowTest, AFailedAppendLeavesTheEntryAsItWas) {
  config::testing::LogLines log;
  const std::string id = put("append-c1", "desktop:steer", InboxKind::Steer, "a");
  const auto journal = inbox::inbox_journal_path(base::data_path("ai/inbox"), "append-c1");
  std::filesystem::remove(journal);
  std::filesystem::create_directories(journal);
  EXPECT_EQ(shadow_discard_first("append-c1", "desktop:steer", InboxKind::Steer, 1, "r"), 0u);
  EXPECT_EQ(log.count("[WARN ] [inbox.shadow] 写 discard 事件失败: inbox io: "), 1u);
  EXPECT_EQ(shadow_consume_first("append-c1", "desktop:steer", InboxKind::Steer, 1), 0u);
  EXPECT_EQ(log.count("[WARN ] [inbox.shadow] 写 consume 事件失败: inbox io: "), 1u);
  EXPECT_EQ(status_of("append-c1", id), InboxStatus::Pending);
  EXPECT_EQ(shadow_enqueue("append-c1", "desktop:steer", InboxKind::Steer, InboxPhase::NextStep,
                           InboxPriority::Normal, "b"),
            std::nullopt);
  EXPECT_EQ(log.count("[WARN ] [inbox.shadow] 镜像入队失败: inbox io: "), 1u);
  EXPECT_EQ(entries_of("append-c1").size(), 1u);
}

TEST_F(InboxShadowTest, RetentionZeroNeverCompacts) {
  for (const std::uint64_t retention : {0u, 7u}) {
    SCOPED_TRACE(retention);
    const std::string key = fmt::format("retention-{}", retention);
    inbox::set_inbox_limits(inbox::InboxLimits{1000, 1000, 200000, 60}, retention);
    for (int i = 0; i < 200; ++i) {
      put(key, "s", InboxKind::Steer, "old");
      ASSERT_EQ(shadow_consume_first(key, "s", InboxKind::Steer, 1), 1u);
    }
    clock_.advance(8 * 86'400'000ull);
    put(key, "s", InboxKind::Steer, "new");
    EXPECT_EQ(entries_of(key).size(), retention == 0 ? 201u : 1u);
  }
}

TEST_F(InboxShadowTest, MismatchReportsNameBothCountsAndTheDetailOnlyWhenGiven) {
  config::testing::LogLines log;
  report_shadow_mismatch("inject.desktop_steer", 2, 2, "same");
  report_shadow_mismatch("inbox.complete", 1, 0, "");
  report_shadow_mismatch("discard.desktop_steer", 1, 0, "inbox_1_a");
  EXPECT_EQ(log.count("inject.desktop_steer"), 0u);
  EXPECT_EQ(log.count("[WARN ] [inbox.shadow_mismatch] inbox.complete: old=1 inbox=0\n"), 1u);
  EXPECT_EQ(log.count("[WARN ] [inbox.shadow_mismatch] discard.desktop_steer: old=1 inbox=0 · inbox_1_a\n"), 1u);
}

TEST_F(InboxShadowTest, InboundMessagesAreQueuedOnceCorrectedOrRefused) {
  config::testing::LogLines log;
  using S = EnqueueOutcome::Status;
  EXPECT_EQ(enqueue_inbound_message("telegram:5", "  ", InboxKind::Followup, InboxPhase::NextTurn,
                                    InboxPriority::Normal),
            EnqueueOutcome{});
  // A duplicate of a consumed entry is still a duplicate.
  const auto first = enqueue_inbound_message("telegram:5", " 明天3点提醒我开会 ", InboxKind::Followup,
                                             InboxPhase::NextTurn, InboxPriority::Normal, "update:1");
  EXPECT_EQ(first.status, S::Queued);
  const std::string id = *shadow_find_by_idempotency_key("telegram:5", "update:1");
  EXPECT_EQ(entries_of("telegram:5").at(id).source, "telegram:5");
  EXPECT_EQ(entries_of("telegram:5").at(id).text, "明天3点提醒我开会");

  clock_.advance(2000);
  const auto corrected = enqueue_inbound_message("telegram:5", "不是3点，是4点", InboxKind::Followup,
                                                 InboxPhase::NextTurn, InboxPriority::Normal, "update:2");
  EXPECT_EQ(corrected, (EnqueueOutcome{S::Corrected, "3点 → 4点"}));
  EXPECT_EQ(entries_of("telegram:5").size(), 1u);

  ASSERT_EQ(shadow_claim_source("telegram:5", InboxPhase::NextTurn, "telegram:5", "driver", 1).size(), 1u);
  ASSERT_TRUE(inbox_shadow_mark_complete("telegram:5", id, "driver"));
  const auto again = enqueue_inbound_message("telegram:5", "明天3点提醒我开会", InboxKind::Followup,
                                             InboxPhase::NextTurn, InboxPriority::Normal, "update:1");
  EXPECT_EQ(again.status, S::Queued);
  EXPECT_EQ(log.count(fmt::format("[INFO ] [inbox.duplicate] source=telegram:5 key=update:1 existing={}", id)), 1u);
  EXPECT_EQ(entries_of("telegram:5").size(), 1u);

  // A refusal of the inbox is a failure.
  inbox::set_inbox_limits(inbox::InboxLimits{100, 32, 4, 60}, 7);
  EXPECT_EQ(enqueue_inbound_message("telegram:5", "12345", InboxKind::Steer, InboxPhase::NextStep,
                                    InboxPriority::Normal)
                .status,
            S::Failed);
  EXPECT_EQ(log.count("镜像入队失败: inbox overflow: 正文超过 4 字符"), 1u);
}

TEST_F(InboxShadowTest, TwoDeliveriesOfOneKeyAddOneEntry) {
  for (int round = 0; round < 20; ++round) {
    const std::string key = fmt::format("race-{}", round);
    auto deliver = [&] {
      EXPECT_EQ(enqueue_inbound_message(key, "帮我写周报", InboxKind::Steer, InboxPhase::NextStep,
                                        InboxPriority::Normal, "update:7")
                    .status,
                EnqueueOutcome::Status::Queued);
    };
    std::thread a(deliver);
    std::thread b(deliver);
    a.join();
    b.join();
    EXPECT_EQ(entries_of(key).size(), 1u);
  }
}

// Ten open follow-ups of three priorities, two steers whose claims ran out, one steer claimed
// anew, and two closed entries: every state counted, six open entries in claim order.
TEST_F(InboxShadowTest, TheSnapshotCountsEveryStateAndListsOpenEntriesInClaimOrder) {
  const std::string key = "snapshot-c1";
  const InboxPriority priorities[] = {InboxPriority::Normal, InboxPriority::Low, InboxPriority::High};
  for (int i = 0; i < 10; ++i) put(key, "desktop:queue", InboxKind::Followup, fmt::format("m{}", i), priorities[i % 3]);
  put(key, "desktop:steer", InboxKind::Steer, "s1");
  put(key, "desktop:steer", InboxKind::Steer, "s2");
  ASSERT_EQ(shadow_claim_source(key, InboxPhase::NextStep, "desktop:steer", "driver", 2).size(), 2u);
  put(key, "other", InboxKind::Inject, "closed-1");
  put(key, "other", InboxKind::Inject, "closed-2");
  EXPECT_EQ(shadow_consume_first(key, "other", InboxKind::Inject, 1), 1u);
  EXPECT_EQ(shadow_discard_first(key, "other", InboxKind::Inject, 1, "r"), 1u);

  clock_.advance(61'000);  // past the 60-second lease of both claims
  const inbox::InboxQueueView view = snapshot_shadow_inbox(key, 6);
  EXPECT_EQ(view.pending, 12u);
  EXPECT_EQ(view.pending_steer, 2u);
  EXPECT_EQ(view.claimed, 0u);
  EXPECT_EQ(view.consumed, 1u);
  EXPECT_EQ(view.discarded, 1u);
  std::vector<std::string> texts;
  for (const auto& item : view.items) texts.push_back(item.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"m2", "m5", "m8", "m0", "m3", "m6"}));
  EXPECT_EQ(view.items.front().priority, InboxPriority::High);

  ASSERT_EQ(shadow_claim_source(key, InboxPhase::NextStep, "desktop:steer", "driver", 1).size(), 1u);
  const inbox::InboxQueueView after = snapshot_shadow_inbox(key, 20);
  EXPECT_EQ(after.items.size(), 12u);
  EXPECT_EQ(after.pending_steer, 1u);
  EXPECT_EQ(after.claimed_steer, 1u);
  EXPECT_EQ(after.claimed, 1u);
}

TEST_F(InboxShadowTest, TheSnapshotReadsTheDefaultInboxForABlankIdAndNothingOfAStoreThatDoesNotOpen) {
  put("default", "desktop:queue", InboxKind::Followup, "hello");
  EXPECT_EQ(snapshot_shadow_inbox(" ", 6).pending, 1u);
  config::testing::LogLines log;
  std::filesystem::create_directories(inbox::inbox_journal_path(base::data_path("ai/inbox"), "snapshot-broken"));
  EXPECT_EQ(snapshot_shadow_inbox("snapshot-broken", 6), inbox::InboxQueueView{});
  EXPECT_EQ(log.count("[WARN ] [inbox.shadow] 打开 snapshot-broken 失败: "), 1u);
}

TEST_F(InboxShadowTest, WithoutTheInboxEveryOperationIsEmpty) {
  const std::string id = put("gone-c1", "s", InboxKind::Steer, "a");
  inbox::release_inbox_owner_lock();
  config::testing::LogLines log;
  EXPECT_EQ(shadow_enqueue("gone-c1", "s", InboxKind::Steer, InboxPhase::NextStep, InboxPriority::Normal, "b"),
            std::nullopt);
  EXPECT_EQ(shadow_find_by_idempotency_key("gone-c1", "k"), std::nullopt);
  EXPECT_TRUE(shadow_claim_source("gone-c1", InboxPhase::NextStep, "s", "driver", 4).empty());
  EXPECT_TRUE(shadow_claim_source_kind("gone-c1", InboxPhase::NextStep, "s", InboxKind::Steer, "driver", 4).empty());
  EXPECT_EQ(shadow_consume_first("gone-c1", "s", InboxKind::Steer, 4), 0u);
  EXPECT_EQ(shadow_discard_first("gone-c1", "s", InboxKind::Steer, 4, "r"), 0u);
  EXPECT_EQ(shadow_discard_pending("gone-c1", "s", InboxKind::Steer, "r"), 0u);
  EXPECT_EQ(shadow_discard_pending_any_kind("gone-c1", "s", "r"), 0u);
  EXPECT_FALSE(inbox_shadow_mark_complete("gone-c1", id, "driver"));
  EXPECT_EQ(snapshot_shadow_inbox("gone-c1", 6), inbox::InboxQueueView{});
  EXPECT_EQ(log.count("inbox.shadow"), 0u) << "silently";
  EXPECT_EQ(enqueue_inbound_message("gone-c1", "hello", InboxKind::Followup, InboxPhase::NextTurn,
                                    InboxPriority::Normal)
                .status,
            EnqueueOutcome::Status::Failed);
  EXPECT_EQ(log.count("[WARN ] [inbox.enqueue_failed] durable inbox 未安装，消息无法入队: gone-c1"), 1u);
}

}  // namespace
}  // namespace zelt::session
