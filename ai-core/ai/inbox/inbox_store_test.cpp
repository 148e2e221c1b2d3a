// The store on real files: opening, the private folder and journal, appending, the rewrite with
// its backup road, compaction by size, age and hour, and the order of listed entries.
#include "ai/inbox/inbox_store.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/inbox/inbox_queue.hpp"
#include "ai/inbox/test_support.hpp"
#include "base/testing/temporary_data_dir.hpp"
#include "log/log.hpp"

namespace zelt::inbox {
namespace {

namespace fs = std::filesystem;
using testing::InboxTest;

constexpr std::uint64_t kInboxStoreDayMs = 86'400'000;
constexpr std::uint64_t kInboxStoreNow = 1'700'000'000'000;

unsigned inbox_store_mode(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// A closed entry of `id`, created at `created` and closed at `closed` (none: no closing time).
InboxEntry inbox_store_closed(std::string id, std::uint64_t created, std::optional<std::uint64_t> closed,
                              InboxStatus status = InboxStatus::Consumed) {
  InboxEntry entry;
  entry.id = std::move(id);
  entry.conversation_id = "telegram:42";
  entry.source = "telegram";
  entry.text = "t";
  entry.status = status;
  entry.created_at_unix_ms = created;
  entry.closed_at_unix_ms = closed;
  return entry;
}

TEST(InboxError, EachKindHasItsDisplayText) {
  const struct {
    InboxError error;
    const char* text;
  } cases[] = {
      {InboxError::io("No such file or directory"), "inbox io: No such file or directory"},
      {InboxError{InboxError::Kind::Serialize, "bad", {}, {}}, "inbox serialize: bad"},
      {InboxError::corrupt("line 3: missing field `id`"), "inbox corrupt: line 3: missing field `id`"},
      {InboxError::invalid("消息正文为空"), "inbox invalid: 消息正文为空"},
      {InboxError::overflow("会话 pending 达到上限 100"), "inbox overflow: 会话 pending 达到上限 100"},
      {InboxError::not_found("e1"), "inbox entry not found: e1"},
      {InboxError::not_pending("e1"), "inbox entry is not pending: e1"},
      {InboxError::claimed_entry("e1"), "inbox entry is claimed; interrupt before discarding: e1"},
      {InboxError::owner_mismatch("e1", "driver", " driver"), "inbox owner mismatch for e1: expected driver, actual  driver"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

class InboxStoreTest : public InboxTest {};

TEST_F(InboxStoreTest, OpeningMakesAPrivateFolderAndTheJournalIsPrivate) {
  auto blank = open_inbox_store(dir_ / "never", " \t\u3000", clock_.clock());
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().text(), "inbox invalid: conversation_id 为空");
  EXPECT_FALSE(fs::exists(dir_ / "never"));

  InboxStore store = open("  telegram:42 ");
  EXPECT_EQ(store.conversation_id, "telegram:42");
  EXPECT_EQ(store.limits, InboxLimits{});
  EXPECT_EQ(store.limits.max_pending, 100u);
  EXPECT_EQ(store.limits.max_per_source, 32u);
  EXPECT_EQ(store.limits.max_text_chars, 200000u);
  EXPECT_EQ(store.limits.lease_secs, 60u);
  EXPECT_EQ(store.retention_days, 7u);
  EXPECT_EQ(store.last_compaction_ms, 0u);
  EXPECT_TRUE(store.flush_to_disk);
  EXPECT_TRUE(store.entries.empty());
  EXPECT_EQ(inbox_store_mode(dir_ / "inbox"), 0700u);
  EXPECT_FALSE(fs::exists(inbox_journal_path(store))) << "opening writes nothing";

  for (bool flush : {true, false}) {
    store.flush_to_disk = flush;
    ASSERT_TRUE(append_inbox_event(store, inbox_event::Consume{"e1", 7}));
  }
  EXPECT_EQ(inbox_store_mode(inbox_journal_path(store)), 0600u);
  EXPECT_EQ(zelt::testing::read_file(inbox_journal_path(store)),
            "{\"op\":\"consume\",\"id\":\"e1\",\"at_unix_ms\":7}\n{\"op\":\"consume\",\"id\":\"e1\",\"at_unix_ms\":7}\n");
  EXPECT_TRUE(store.entries.empty()) << "appending changes no entry";

  ASSERT_TRUE(rewrite_inbox_journal(store));
  EXPECT_EQ(inbox_store_mode(inbox_journal_path(store)), 0600u);
}

TEST_F(InboxStoreTest, ReopeningGivesTheSameEntriesAndReclaimsExpiredLeasesAtOnce) {
  InboxStore store = open();
  const InboxEntry first = enqueue(store, "first");
  clock_.advance(1);
  const InboxEntry second = enqueue(store, "second");
  auto claimed = claim_inbox_entries(store, {InboxPhase::NextTurn, std::nullopt, std::nullopt, "driver", 1}, clock_.now());
  ASSERT_TRUE(claimed);
  ASSERT_EQ(claimed->size(), 1u);
  const std::uint64_t lease_end = clock_.now() + 60'000;

  clock_.set(lease_end - 1);
  InboxStore again = open();
  EXPECT_EQ(again.entries, store.entries) << "a lease that has not run out stays";
  EXPECT_EQ(journal_lines(again).size(), 3u);

  clock_.set(lease_end);
  InboxStore later = open();
  const auto lines = journal_lines(later);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], fmt::format(R"({{"op":"reclaim","ids":["{}"],"at_unix_ms":{}}})", first.id, lease_end));
  EXPECT_EQ(later.entries.at(first.id), first);
  EXPECT_EQ(later.entries.at(second.id), second);
}

TEST_F(InboxStoreTest, ARewriteListsTheEntriesInClaimOrder) {
  InboxStore store = open();
  const auto at = [&](std::string id, InboxPriority priority, std::uint64_t created) {
    InboxEntry entry = inbox_store_closed(std::move(id), created, std::nullopt, InboxStatus::Pending);
    entry.priority = priority;
    store.entries.insert_or_assign(entry.id, entry);
  };
  at("c", InboxPriority::Low, 5);
  at("b", InboxPriority::High, 5);
  at("a", InboxPriority::Normal, 5);
  at("ab", InboxPriority::Normal, 5);
  at("0", InboxPriority::Normal, 6);
  at("z", InboxPriority::Normal, 4);
  ASSERT_TRUE(rewrite_inbox_journal(store));
  const auto lines = journal_lines(store);
  ASSERT_EQ(lines.size(), 1u);
  auto event = read_inbox_event(lines[0]);
  ASSERT_TRUE(event) << event.error().message;
  std::vector<std::string> ids;
  for (const auto& entry : std::get<inbox_event::Snapshot>(*event).entries) ids.push_back(entry.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "z", "a", "ab", "0", "c"}));
  EXPECT_FALSE(fs::exists(inbox_journal_temp_path(inbox_journal_path(store))));
}

// When the journal cannot be replaced in place (here a folder stands in its way), the rewrite
// moves it to the backup name, puts the new journal in and removes the backup.
TEST_F(InboxStoreTest, ARenameFailureGoesThroughTheBackupAndRemovesIt) {
  InboxStore store = open();
  const InboxEntry entry = enqueue(store, "kept");
  const fs::path journal = inbox_journal_path(store);
  fs::remove(journal);
  fs::create_directory(journal);
  zelt::testing::write_file(inbox_journal_backup_path(journal), "an old backup");

  ASSERT_TRUE(rewrite_inbox_journal(store));
  EXPECT_TRUE(fs::is_regular_file(journal));
  EXPECT_FALSE(fs::exists(inbox_journal_backup_path(journal)));
  EXPECT_FALSE(fs::exists(inbox_journal_temp_path(journal)));
  EXPECT_EQ(journal_lines(store),
            std::vector<std::string>{write_inbox_event(inbox_event::Snapshot{{entry}})});

  // A temporary file that cannot be written fails the rewrite and leaves the journal.
  const std::string before = zelt::testing::read_file(journal);
  fs::create_directories(inbox_journal_temp_path(journal) / "held");
  auto failed = rewrite_inbox_journal(store);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, InboxError::Kind::Io);
  EXPECT_EQ(zelt::testing::read_file(journal), before);
}

struct InboxCompactionCase {
  const char* name;
  std::size_t closed;      // consumed entries created and closed a year before now
  std::size_t pending;     // pending entries created a year before now
  std::uint64_t retention_days;
  std::size_t removed;
};

TEST_F(InboxStoreTest, CompactionRemovesOldClosedEntriesFromTwoHundredOn) {
  const std::uint64_t year_ago = kInboxStoreNow - 365 * kInboxStoreDayMs;
  const InboxCompactionCase cases[] = {
      {"199 closed entries stay", 199, 0, 7, 0},
      {"200 closed entries go", 200, 0, 7, 200},
      {"pending entries count but stay", 150, 50, 7, 150},
      {"retention 0 never compacts", 300, 0, 0, 0},
      {"a retention of two years keeps them", 250, 0, 730, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "inbox");
    InboxStore store = open();
    store.retention_days = c.retention_days;
    for (std::size_t i = 0; i < c.closed; ++i) {
      InboxEntry entry = inbox_store_closed(fmt::format("c{:03}", i), year_ago, year_ago,
                                            i % 2 ? InboxStatus::Consumed : InboxStatus::Discarded);
      store.entries.insert_or_assign(entry.id, entry);
    }
    for (std::size_t i = 0; i < c.pending; ++i) {
      InboxEntry entry = inbox_store_closed(fmt::format("p{:03}", i), year_ago, std::nullopt, InboxStatus::Pending);
      store.entries.insert_or_assign(entry.id, entry);
    }
    const std::size_t total = store.entries.size();
    EXPECT_EQ(compact_inbox_if_due(store, kInboxStoreNow), c.removed);
    EXPECT_EQ(store.entries.size(), total - c.removed);
    const bool attempted = total >= 200 && c.retention_days != 0;
    EXPECT_EQ(store.last_compaction_ms, attempted ? kInboxStoreNow : 0u);
    if (c.removed == 0) {
      EXPECT_FALSE(fs::exists(inbox_journal_path(store)));
      continue;
    }
    const auto lines = journal_lines(store);
    ASSERT_EQ(lines.size(), 1u);
    auto replay = load_inbox_journal(inbox_journal_path(store));
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->entries, store.entries);
    EXPECT_TRUE(testing::main_log_has(fmt::format("[INFO ] [inbox.compact] 压缩 telegram:42: 移除 {} 条（保留 {} 条，retention_days=7）",
                                               c.removed, total - c.removed)));
  }
}

TEST_F(InboxStoreTest, CompactionJudgesEachEntryByItsClosingTimeAndRunsOnceAnHour) {
  InboxStore store = open();
  store.retention_days = 1;
  const std::uint64_t cutoff = kInboxStoreNow - kInboxStoreDayMs;
  const auto put = [&](InboxEntry entry) { store.entries.insert_or_assign(entry.id, entry); };
  for (int i = 0; i < 196; ++i) put(inbox_store_closed(fmt::format("p{:03}", i), 0, std::nullopt, InboxStatus::Pending));
  put(inbox_store_closed("closed-at-cutoff", 0, cutoff));
  put(inbox_store_closed("closed-after-cutoff", 0, cutoff + 1));
  put(inbox_store_closed("created-at-cutoff", cutoff, std::nullopt, InboxStatus::Discarded));
  put(inbox_store_closed("created-after-cutoff", cutoff + 1, std::nullopt, InboxStatus::Discarded));
  put(inbox_store_closed("claimed-long-ago", 0, std::nullopt, InboxStatus::Claimed));

  EXPECT_EQ(compact_inbox_if_due(store, kInboxStoreNow), 2u);
  EXPECT_FALSE(store.entries.contains("closed-at-cutoff"));
  EXPECT_FALSE(store.entries.contains("created-at-cutoff"));
  EXPECT_TRUE(store.entries.contains("closed-after-cutoff"));
  EXPECT_TRUE(store.entries.contains("created-after-cutoff"));
  EXPECT_TRUE(store.entries.contains("claimed-long-ago"));

  // Within the hour nothing happens, even when more has come due; an hour later it runs again.
  for (int i = 0; i < 5; ++i) put(inbox_store_closed(fmt::format("old{}", i), 0, 0));
  EXPECT_EQ(compact_inbox_if_due(store, kInboxStoreNow + 3'599'999), 0u);
  EXPECT_EQ(compact_inbox_if_due(store, kInboxStoreNow - 5), 0u) << "a clock that went back";
  EXPECT_EQ(store.last_compaction_ms, kInboxStoreNow);
  EXPECT_EQ(compact_inbox_if_due(store, kInboxStoreNow + 3'600'000), 7u);
  EXPECT_EQ(store.last_compaction_ms, kInboxStoreNow + 3'600'000);

  // An attempt that removes nothing still counts as the hour's attempt.
  for (int i = 0; i < 5; ++i) put(inbox_store_closed(fmt::format("new{}", i), 0, kInboxStoreNow));
  const std::uint64_t later = kInboxStoreNow + 10 * 3'600'000;
  EXPECT_EQ(compact_inbox_if_due(store, later), 0u);
  EXPECT_EQ(store.last_compaction_ms, later);
  for (int i = 0; i < 5; ++i) put(inbox_store_closed(fmt::format("older{}", i), 0, 0));
  EXPECT_EQ(compact_inbox_if_due(store, later + 1), 0u);
}

TEST_F(InboxStoreTest, ARetentionThatOverflowsGivesCutoffZero) {
  InboxStore store = open();
  store.retention_days = std::numeric_limits<std::uint64_t>::max() / kInboxStoreDayMs + 1;
  for (int i = 0; i < 198; ++i)
    store.entries.insert_or_assign(fmt::format("c{:03}", i), inbox_store_closed(fmt::format("c{:03}", i), 1, 1));
  store.entries.insert_or_assign("zero", inbox_store_closed("zero", 0, 0));
  store.entries.insert_or_assign("created-zero", inbox_store_closed("created-zero", 0, std::nullopt));
  EXPECT_EQ(compact_inbox_if_due(store, std::numeric_limits<std::uint64_t>::max()), 2u);
  EXPECT_EQ(store.entries.size(), 198u);
}

TEST_F(InboxStoreTest, AFailedCompactionRewriteKeepsTheJournalAndWarns) {
  InboxStore store = open();
  for (int i = 0; i < 200; ++i)
    store.entries.insert_or_assign(fmt::format("c{:03}", i), inbox_store_closed(fmt::format("c{:03}", i), 0, 0));
  make_journal_unwritable(store);
  EXPECT_EQ(compact_inbox_if_due(store, kInboxStoreNow), 0u);
  EXPECT_TRUE(store.entries.empty()) << "the removed entries stay removed in memory";
  EXPECT_EQ(store.last_compaction_ms, kInboxStoreNow);
  EXPECT_TRUE(testing::main_log_has("[WARN ] [inbox.compact] 压缩失败: inbox io: "));
}

}  // namespace
}  // namespace zelt::inbox
