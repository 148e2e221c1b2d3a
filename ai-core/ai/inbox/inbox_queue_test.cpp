// The queue operations on a real journal: what each one refuses and in which order, what it writes,
// and that memory follows the journal (a failed write leaves the store as it was).
#include "ai/inbox/inbox_queue.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/inbox/test_support.hpp"
#include "ai/secret_guard/secret_registration.hpp"

namespace zelt::inbox {
namespace {

using testing::InboxTest;
using testing::new_entry;

class InboxQueueTest : public InboxTest {
 protected:
  InboxQueueTest() : store_(open()) {}

  // The error text of an enqueue of `request`, or "" when it was stored.
  std::string refusal(const NewInboxEntry& request) {
    auto entry = enqueue_inbox_entry(store_, request);
    return entry ? "" : entry.error().text();
  }
  std::vector<InboxEntry> claim(std::string owner, std::size_t limit, InboxPhase phase = InboxPhase::NextTurn) {
    auto claimed = claim_inbox_entries(store_, {phase, std::nullopt, std::nullopt, std::move(owner), limit}, clock_.now());
    EXPECT_TRUE(claimed) << claimed.error().text();
    return claimed ? *claimed : std::vector<InboxEntry>{};
  }
  static std::vector<std::string> ids_of(const std::vector<InboxEntry>& entries) {
    std::vector<std::string> ids;
    for (const auto& entry : entries) ids.push_back(entry.id);
    return ids;
  }

  InboxStore store_;
};

TEST_F(InboxQueueTest, EnqueueStoresTheTrimmedMessageAsANewPendingEntry) {
  NewInboxEntry request = new_entry(" \u3000明天的会改到三点\n ", "  telegram ");
  request.attachments = {InboxAttachment{"/tmp/a.png", 10, std::nullopt, std::nullopt, std::nullopt}};
  request.idempotency_key = " tg-1 ";
  request.team_id = "  ";
  request.target_agent = " developer ";
  request.priority = InboxPriority::High;
  auto entry = enqueue_inbox_entry(store_, request);
  ASSERT_TRUE(entry) << entry.error().text();

  EXPECT_TRUE(std::regex_match(entry->id, std::regex(fmt::format("inbox_{}_[0-9a-f]{{8}}", clock_.now()))))
      << entry->id;
  InboxEntry expected;
  expected.id = entry->id;
  expected.conversation_id = "telegram:42";
  expected.source = "telegram";
  expected.target_agent = " developer ";
  expected.text = "明天的会改到三点";
  expected.attachments = request.attachments;
  expected.created_at_unix_ms = clock_.now();
  expected.priority = InboxPriority::High;
  expected.idempotency_key = " tg-1 ";
  EXPECT_EQ(*entry, expected);
  EXPECT_EQ(store_.entries.at(entry->id), expected);
  EXPECT_EQ(journal_lines(store_), std::vector<std::string>{write_inbox_event(inbox_event::Enqueue{expected})});

  // The phase follows the kind unless one is given.
  const struct {
    InboxKind kind;
    std::optional<InboxPhase> phase;
    InboxPhase stored;
  } phases[] = {{InboxKind::Followup, std::nullopt, InboxPhase::NextTurn},
                {InboxKind::Steer, std::nullopt, InboxPhase::NextStep},
                {InboxKind::Inject, std::nullopt, InboxPhase::NextStep},
                {InboxKind::Steer, InboxPhase::NextTurn, InboxPhase::NextTurn},
                {InboxKind::Followup, InboxPhase::NextStep, InboxPhase::NextStep}};
  for (const auto& c : phases) {
    NewInboxEntry r = new_entry("x");
    r.kind = c.kind;
    r.phase = c.phase;
    auto stored = enqueue_inbox_entry(store_, r);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->kind, c.kind);
    EXPECT_EQ(stored->phase, c.stored);
  }
}

TEST_F(InboxQueueTest, EnqueueRefusesInItsOrder) {
  store_.limits.max_text_chars = 5;
  store_.limits.max_per_source = 1000;
  const struct {
    const char* name;
    NewInboxEntry request;
    const char* error;
  } cases[] = {
      {"blanks before the source is looked at", new_entry(" \n\t\u3000", " "), "inbox invalid: 消息正文为空"},
      {"a blank source", new_entry("hi", " \t"), "inbox invalid: source 为空"},
      {"five Chinese characters are five", new_entry("一二三四五"), ""},
      {"six are too many", new_entry("一二三四五六"), "inbox overflow: 正文超过 5 字符"},
      {"the blanks around do not count", new_entry("  一二三四五  "), ""},
      {"a long text with a blank source", new_entry("一二三四五六", ""), "inbox invalid: source 为空"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal(c.request), c.error);
  }
  EXPECT_EQ(journal_lines(store_).size(), 2u) << "refusals write nothing";
}

// The stored text is the masked one, and it is measured after masking.
TEST_F(InboxQueueTest, SecretsAreMaskedBeforeTheTextIsMeasuredAndStored) {
  const std::string secret = "Zq7-inbox-known-9Kp2";
  secret_guard::register_known_secret(secret);
  auto entry = enqueue_inbox_entry(store_, new_entry(" key " + secret + " "));
  ASSERT_TRUE(entry) << entry.error().text();
  EXPECT_EQ(entry->text.find(secret), std::string::npos) << entry->text;
  EXPECT_TRUE(entry->text.starts_with("key {{secret:")) << entry->text;
  EXPECT_EQ(journal_lines(store_)[0].find(secret), std::string::npos);

  store_.limits.max_text_chars = static_cast<std::uint64_t>(secret.size());
  EXPECT_EQ(refusal(new_entry(secret)), fmt::format("inbox overflow: 正文超过 {} 字符", secret.size()));
}

TEST_F(InboxQueueTest, PendingLimitsCountOnlyPendingEntries) {
  store_.limits.max_per_source = 1000;
  std::vector<InboxEntry> first;
  for (int i = 0; i < 3; ++i) {
    first.push_back(enqueue(store_, fmt::format("m{}", i)));
    clock_.advance(1);
  }
  // One consumed, one discarded, one claimed: only the claimed one leaves the pending count too.
  ASSERT_EQ(claim("driver", 2).size(), 2u);
  ASSERT_TRUE(consume_inbox_entry(store_, first[0].id, "driver"));
  ASSERT_TRUE(discard_inbox_entry(store_, first[2].id, "x"));
  for (int i = 3; i < 103; ++i) enqueue(store_, fmt::format("m{}", i));
  EXPECT_EQ(refusal(new_entry("one more")), "inbox overflow: 会话 pending 达到上限 100");

  store_.limits.max_pending = 1000;
  store_.limits.max_per_source = 98;
  EXPECT_EQ(refusal(new_entry("one more")), "inbox overflow: source telegram pending 达到上限 98");
  EXPECT_EQ(refusal(new_entry("one more", " web ")), "");
  EXPECT_EQ(refusal(new_entry("and another", "web")), "");
}

TEST_F(InboxQueueTest, ARepeatedIdempotencyKeyReturnsTheFirstEntry) {
  const auto keyed = [](std::string text, std::optional<std::string> key) {
    NewInboxEntry request = new_entry(std::move(text));
    request.idempotency_key = std::move(key);
    return request;
  };
  auto first = enqueue_inbox_entry(store_, keyed("first", "tg-7"));
  ASSERT_TRUE(first);
  ASSERT_TRUE(consume_inbox_entry(store_, claim("driver", 1).at(0).id, "driver"));
  const std::size_t lines = journal_lines(store_).size();
  auto again = enqueue_inbox_entry(store_, keyed("second", "tg-7"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, first->id);
  EXPECT_EQ(again->status, InboxStatus::Consumed) << "whatever its status";
  EXPECT_EQ(journal_lines(store_).size(), lines);

  // The key is compared as given; blank keys are no keys.
  auto spaced = enqueue_inbox_entry(store_, keyed("third", " tg-7"));
  ASSERT_TRUE(spaced);
  EXPECT_NE(spaced->id, first->id);
  auto blank1 = enqueue_inbox_entry(store_, keyed("fourth", "  "));
  auto blank2 = enqueue_inbox_entry(store_, keyed("fifth", "  "));
  ASSERT_TRUE(blank1 && blank2);
  EXPECT_NE(blank1->id, blank2->id);
  EXPECT_FALSE(blank1->idempotency_key);
  EXPECT_EQ(journal_lines(store_).size(), lines + 3);
}

TEST_F(InboxQueueTest, ClaimTakesTheHighestPriorityOldestFirst) {
  std::vector<std::string> ids;
  for (InboxPriority priority : {InboxPriority::Normal, InboxPriority::High, InboxPriority::Normal,
                                 InboxPriority::Low, InboxPriority::High}) {
    NewInboxEntry request = new_entry("m");
    request.priority = priority;
    auto entry = enqueue_inbox_entry(store_, request);
    ASSERT_TRUE(entry);
    ids.push_back(entry->id);
    clock_.advance(1);
  }
  const std::uint64_t now = clock_.now();
  const auto claimed = claim("  driver ", 3);
  EXPECT_EQ(ids_of(claimed), (std::vector<std::string>{ids[1], ids[4], ids[0]}));
  for (const auto& entry : claimed) {
    SCOPED_TRACE(entry.id);
    EXPECT_EQ(entry.status, InboxStatus::Claimed);
    EXPECT_EQ(entry.claimed_by, "driver");
    EXPECT_EQ(entry.claimed_at_unix_ms, now);
    EXPECT_EQ(entry.lease_until_unix_ms, now + 60'000);
    EXPECT_EQ(store_.entries.at(entry.id), entry);
  }
  EXPECT_EQ(journal_lines(store_).back(),
            fmt::format(R"({{"op":"claim","ids":["{}","{}","{}"],"owner":"driver","at_unix_ms":{},"lease_until_unix_ms":{}}})",
                        ids[1], ids[4], ids[0], now, now + 60'000));

  // The owner is compared as given when consuming.
  auto mismatch = consume_inbox_entry(store_, ids[1], "  driver ");
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().text(), fmt::format("inbox owner mismatch for {}: expected driver, actual   driver ", ids[1]));
  const std::size_t lines = journal_lines(store_).size();
  clock_.advance(5);
  ASSERT_TRUE(consume_inbox_entry(store_, ids[1], "driver"));
  EXPECT_EQ(journal_lines(store_).size(), lines + 1);
  const InboxEntry& consumed = store_.entries.at(ids[1]);
  EXPECT_EQ(consumed.status, InboxStatus::Consumed);
  EXPECT_FALSE(consumed.lease_until_unix_ms);
  EXPECT_EQ(consumed.closed_at_unix_ms, clock_.now());
  EXPECT_EQ(consumed.claimed_by, "driver");
  EXPECT_EQ(consumed.claimed_at_unix_ms, now);

  const struct {
    std::string id;
    const char* error;
  } refusals[] = {{ids[1], "inbox entry is not pending: "}, {ids[2], "inbox entry is not pending: "},
                  {"nope", "inbox entry not found: "}};
  for (const auto& c : refusals) EXPECT_EQ(consume_inbox_entry(store_, c.id, "driver").error().text(), c.error + c.id);
  EXPECT_EQ(journal_lines(store_).size(), lines + 1);
}

TEST_F(InboxQueueTest, ClaimFiltersByPhaseSourceAndKind) {
  const auto put = [&](std::string source, InboxKind kind) {
    NewInboxEntry request = new_entry("m", std::move(source));
    request.kind = kind;
    request.phase = InboxPhase::NextStep;
    auto entry = enqueue_inbox_entry(store_, request);
    EXPECT_TRUE(entry);
    clock_.advance(1);
    return entry ? entry->id : std::string();
  };
  const std::string web_steer = put("web", InboxKind::Steer);
  const std::string tg_steer = put("telegram", InboxKind::Steer);
  const std::string tg_inject = put("telegram", InboxKind::Inject);
  const std::size_t lines = journal_lines(store_).size();

  const auto take = [&](InboxClaimRequest request) {
    auto claimed = claim_inbox_entries(store_, request, clock_.now());
    EXPECT_TRUE(claimed) << claimed.error().text();
    return claimed ? ids_of(*claimed) : std::vector<std::string>{};
  };
  EXPECT_EQ(take({InboxPhase::NextTurn, std::nullopt, std::nullopt, "w", 10}), std::vector<std::string>{});
  EXPECT_EQ(take({InboxPhase::NextStep, std::nullopt, std::nullopt, "w", 0}), std::vector<std::string>{});
  EXPECT_EQ(journal_lines(store_).size(), lines) << "claims of nothing write nothing";
  EXPECT_EQ(take({InboxPhase::NextStep, "telegram", InboxKind::Inject, "w", 10}), std::vector<std::string>{tg_inject});
  EXPECT_EQ(take({InboxPhase::NextStep, " web", std::nullopt, "w", 10}), std::vector<std::string>{});
  EXPECT_EQ(take({InboxPhase::NextStep, std::nullopt, InboxKind::Steer, "w", 10}),
            (std::vector<std::string>{web_steer, tg_steer}));

  auto blank = claim_inbox_entries(store_, {InboxPhase::NextStep, std::nullopt, std::nullopt, " \t", 0}, clock_.now());
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().text(), "inbox invalid: owner 为空");
}

TEST_F(InboxQueueTest, AnExpiredLeaseIsReclaimedByTheNextClaim) {
  const InboxEntry entry = enqueue(store_, "m");
  ASSERT_EQ(claim("w1", 1).size(), 1u);
  const std::uint64_t lease_end = clock_.now() + 60'000;
  clock_.set(lease_end - 1);
  EXPECT_TRUE(claim("w2", 1).empty()) << "the lease still holds";
  EXPECT_EQ(reclaim_expired_inbox_leases(store_, clock_.now()), (InboxReclaim{1, 0}));

  clock_.set(lease_end);
  const auto claimed = claim("w2", 1);
  ASSERT_EQ(ids_of(claimed), std::vector<std::string>{entry.id});
  EXPECT_EQ(claimed[0].claimed_by, "w2");
  const auto lines = journal_lines(store_);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], fmt::format(R"({{"op":"reclaim","ids":["{}"],"at_unix_ms":{}}})", entry.id, lease_end));
  EXPECT_TRUE(lines[3].starts_with(R"({"op":"claim")"));
  auto late = consume_inbox_entry(store_, entry.id, "w1");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, InboxError::Kind::OwnerMismatch);

  // Several expired claims come back in one line, their ids in byte order; a claim without a
  // lease counts as expired.
  InboxEntry a = enqueue(store_, "a");
  InboxEntry b = enqueue(store_, "b");
  store_.entries.at(b.id).status = InboxStatus::Claimed;
  store_.entries.at(a.id).status = InboxStatus::Claimed;
  store_.entries.at(a.id).lease_until_unix_ms = 1;
  std::vector<std::string> expired{a.id, b.id, entry.id};
  std::sort(expired.begin(), expired.end());
  clock_.set(lease_end + 60'000);
  EXPECT_EQ(reclaim_expired_inbox_leases(store_, clock_.now()), (InboxReclaim{3, 3}));
  EXPECT_EQ(journal_lines(store_).back(),
            fmt::format(R"({{"op":"reclaim","ids":["{}","{}","{}"],"at_unix_ms":{}}})", expired[0], expired[1],
                        expired[2], clock_.now()));
  for (const auto& id : expired) {
    SCOPED_TRACE(id);
    const InboxEntry& back = store_.entries.at(id);
    EXPECT_EQ(back.status, InboxStatus::Pending);
    EXPECT_FALSE(back.claimed_by || back.claimed_at_unix_ms || back.lease_until_unix_ms);
  }

  // A lease too long for the clock ends at the largest time.
  store_.limits.lease_secs = std::numeric_limits<std::uint64_t>::max() / 999;
  const auto forever = claim("w3", 1);
  ASSERT_EQ(forever.size(), 1u);
  EXPECT_EQ(forever[0].lease_until_unix_ms, std::numeric_limits<std::uint64_t>::max());
}

TEST_F(InboxQueueTest, OnlyPendingEntriesAreDiscarded) {
  const InboxEntry claimed = enqueue(store_, "claimed");
  ASSERT_EQ(claim("driver", 1).size(), 1u);
  const InboxEntry pending = enqueue(store_, "pending");
  const std::size_t lines = journal_lines(store_).size();

  auto refused = discard_inbox_entry(store_, claimed.id, "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "inbox entry is claimed; interrupt before discarding: " + claimed.id);
  EXPECT_EQ(discard_inbox_entry(store_, "nope", "x").error().text(), "inbox entry not found: nope");
  EXPECT_EQ(journal_lines(store_).size(), lines) << "refusals write nothing";

  clock_.advance(9);
  ASSERT_TRUE(discard_inbox_entry(store_, pending.id, ""));
  const InboxEntry& discarded = store_.entries.at(pending.id);
  EXPECT_EQ(discarded.status, InboxStatus::Discarded);
  EXPECT_EQ(discarded.discard_reason, "");
  EXPECT_EQ(discarded.closed_at_unix_ms, clock_.now());
  EXPECT_EQ(journal_lines(store_).back(),
            fmt::format(R"({{"op":"discard","id":"{}","reason":"","at_unix_ms":{}}})", pending.id, clock_.now()));

  auto twice = discard_inbox_entry(store_, pending.id, "again");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().text(), "inbox entry is not pending: " + pending.id);
  EXPECT_EQ(store_.entries.at(pending.id).discard_reason, "");
}

TEST_F(InboxQueueTest, ACorrectionKeepsOneLevelOfUndo) {
  const InboxEntry entry = enqueue(store_, "明天的会该到三点");
  const CorrectionSlot first_slot{"whole", "该", "改", 1, true};
  const CorrectionSlot second_slot{"time", "三点", "四点", 2, true};
  auto first = apply_inbox_correction(store_, entry.id, " 明天的会改到三点 ", first_slot);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->text, "明天的会改到三点");
  EXPECT_EQ(first->correction_undo, "明天的会该到三点");
  EXPECT_EQ(first->correction_slot, first_slot);
  EXPECT_FALSE(first->correction_undo_slot);
  auto second = apply_inbox_correction(store_, entry.id, "明天的会改到四点", second_slot);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->correction_undo, "明天的会改到三点");
  EXPECT_EQ(second->correction_slot, second_slot);
  EXPECT_EQ(second->correction_undo_slot, first_slot);

  // Each change rewrites the journal as one snapshot, which a reopened store reads.
  EXPECT_EQ(journal_lines(store_), std::vector<std::string>{write_inbox_event(inbox_event::Snapshot{{*second}})});
  EXPECT_EQ(open().entries, store_.entries);

  auto undone = undo_inbox_correction(store_, entry.id);
  ASSERT_TRUE(undone) << undone.error().text();
  EXPECT_EQ(undone->text, "明天的会改到三点");
  EXPECT_EQ(undone->correction_slot, first_slot);
  EXPECT_FALSE(undone->correction_undo || undone->correction_undo_slot);
  EXPECT_EQ(store_.entries.at(entry.id), *undone);
  EXPECT_EQ(open().entries, store_.entries);
  EXPECT_EQ(undo_inbox_correction(store_, entry.id).error().text(), "inbox invalid: 没有可撤销的更正");

  // A correction without a slot clears the slot; the undo brings it back.
  auto slotless = apply_inbox_correction(store_, entry.id, "后天", std::nullopt);
  ASSERT_TRUE(slotless);
  EXPECT_FALSE(slotless->correction_slot);
  EXPECT_EQ(slotless->correction_undo_slot, first_slot);
  EXPECT_EQ(undo_inbox_correction(store_, entry.id)->correction_slot, first_slot);

  const struct {
    const char* name;
    std::string id;
    std::string text;
    const char* error;
  } refusals[] = {
      {"a blank text", entry.id, " \n", "inbox invalid: 消息正文为空"},
      {"an unknown id", "nope", "x", "inbox entry not found: nope"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(apply_inbox_correction(store_, c.id, c.text, std::nullopt).error().text(), c.error);
  }
  store_.limits.max_text_chars = 2;
  EXPECT_EQ(apply_inbox_correction(store_, entry.id, "三个字", std::nullopt).error().text(),
            "inbox overflow: 正文超过 2 字符");
  ASSERT_EQ(claim("driver", 1).size(), 1u);
  EXPECT_EQ(apply_inbox_correction(store_, entry.id, "x", std::nullopt).error().text(),
            "inbox entry is not pending: " + entry.id);
  EXPECT_EQ(undo_inbox_correction(store_, entry.id).error().text(), "inbox entry is not pending: " + entry.id);
}

// Whatever the operation, a journal that cannot be written leaves the store as it was.
TEST_F(InboxQueueTest, AFailedWriteLeavesTheStoreAsItWas) {
  const InboxEntry pending = enqueue(store_, "pending");
  const InboxEntry corrected = enqueue(store_, "corrected");
  ASSERT_TRUE(apply_inbox_correction(store_, corrected.id, "corrected again", std::nullopt));
  clock_.advance(1);
  const InboxEntry claimed = enqueue(store_, "claimed");
  store_.entries.at(claimed.id).status = InboxStatus::Claimed;
  store_.entries.at(claimed.id).claimed_by = "driver";
  store_.entries.at(claimed.id).lease_until_unix_ms = clock_.now() + 1;
  make_journal_unwritable(store_);

  const struct {
    const char* name;
    std::function<InboxError()> run;
  } operations[] = {
      {"enqueue", [&] { return enqueue_inbox_entry(store_, new_entry("new")).error(); }},
      {"claim", [&] { return claim_inbox_entries(store_, {InboxPhase::NextTurn, {}, {}, "w", 5}, clock_.now()).error(); }},
      {"consume", [&] { return consume_inbox_entry(store_, claimed.id, "driver").error(); }},
      {"discard", [&] { return discard_inbox_entry(store_, pending.id, "x").error(); }},
      {"reclaim", [&] { return reclaim_expired_inbox_leases(store_, clock_.now() + 1).error(); }},
      {"a claim that reclaims first",
       [&] { return claim_inbox_entries(store_, {InboxPhase::NextTurn, {}, {}, "w", 5}, clock_.now() + 1).error(); }},
      {"a correction", [&] { return apply_inbox_correction(store_, pending.id, "changed", std::nullopt).error(); }},
      {"an undo", [&] { return undo_inbox_correction(store_, corrected.id).error(); }},
  };
  const InboxEntries before = store_.entries;
  for (const auto& c : operations) {
    SCOPED_TRACE(c.name);
    const InboxError error = c.run();
    EXPECT_EQ(error.kind, InboxError::Kind::Io) << error.text();
    EXPECT_EQ(store_.entries, before);
  }
}

}  // namespace
}  // namespace zelt::inbox
