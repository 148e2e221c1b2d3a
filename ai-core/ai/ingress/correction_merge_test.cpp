// The correction merge on real journals of the durable inbox in the test binary's data folder,
// with the registry's clock set by the test.
#include "ai/ingress/correction_merge.hpp"

#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/inbox/inbox_owner_lock.hpp"
#include "ai/inbox/inbox_queue.hpp"
#include "ai/inbox/inbox_registry.hpp"
#include "ai/inbox/inbox_settings.hpp"
#include "ai/inbox/test_support.hpp"
#include "ai/ingress/correction_rewrite.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "log/log.hpp"

namespace zelt::ingress {
namespace {

using inbox::InboxEntry;
using inbox::InboxKind;

class CorrectionMergeTest : public ::testing::Test {
 protected:
  InboxEntry wait(std::string_view key, std::string text, std::string source = "telegram:7",
                  InboxKind kind = InboxKind::Followup) {
    InboxEntry stored;
    inbox::NewInboxEntry request = inbox::testing::new_entry(std::move(text), std::move(source));
    request.kind = kind;
    EXPECT_TRUE(inbox::with_inbox_store(key, [&](inbox::InboxStore& store) {
      auto entry = inbox::enqueue_inbox_entry(store, request);
      ASSERT_TRUE(entry) << entry.error().text();
      stored = *entry;
    }));
    return stored;
  }
  InboxEntry entry_of(std::string_view key, const std::string& id) {
    InboxEntry found;
    inbox::with_inbox_store(key, [&](inbox::InboxStore& store) { found = store.entries.at(id); });
    return found;
  }

  inbox::testing::TestClock clock_;
  inbox::testing::OwnedInbox owned_{clock_.clock()};
};

constexpr const char* kWaiting = "明天3点提醒我开会";
constexpr const char* kFix = "不是3点，是4点";

TEST_F(CorrectionMergeTest, AQuickFixRewritesTheWaitingEntryOnce) {
  const InboxEntry waiting = wait("merge-c1", kWaiting);
  clock_.advance(2000);
  const auto merged = merge_followup_correction("merge-c1", "telegram:7", InboxKind::Followup, kFix);
  ASSERT_TRUE(merged);
  const CorrectionRewrite expected = apply_correction(kWaiting, kFix, score_correction(kWaiting, kFix, 2000, true));
  EXPECT_EQ(merged->text, expected.text);
  EXPECT_EQ(merged->change_note, "3点 → 4点");
  const InboxEntry stored = entry_of("merge-c1", waiting.id);
  EXPECT_EQ(stored.text, expected.text);
  ASSERT_TRUE(stored.correction_slot);
  EXPECT_EQ(stored.correction_slot->slot, "time");
  EXPECT_EQ(stored.correction_slot->revision, 1u);
  EXPECT_EQ(stored.status, inbox::InboxStatus::Pending);
  EXPECT_EQ(stored.created_at_unix_ms, waiting.created_at_unix_ms);
  EXPECT_TRUE(inbox::testing::main_log_has(fmt::format("[INFO ] [inbox.correction_merged] source=telegram:7 id={} gap_ms=2000 "
                                       "confidence=1.000 applied=true gray_llm=false",
                                       waiting.id)));

  // A second fix raises the revision; the undo brings back the text after the first one.
  clock_.advance(1000);
  const auto again = merge_followup_correction("merge-c1", "telegram:7", InboxKind::Followup, "不是4点，是5点");
  ASSERT_TRUE(again);
  EXPECT_EQ(entry_of("merge-c1", waiting.id).correction_slot->revision, 2u);
  const auto undone = inbox::undo_latest_inbox_correction("merge-c1");
  ASSERT_TRUE(undone);
  EXPECT_EQ(undone->text, expected.text);
}

TEST_F(CorrectionMergeTest, NothingIsMergedWithoutAFittingCandidate) {
  const struct {
    const char* name;
    std::uint64_t gap_ms;
    std::uint64_t merge_gap_ms;
    bool enabled;
    const char* source;   // of the correction
    InboxKind waiting_kind;
  } rows[] = {
      {"31 s later", 31000, 30000, true, "telegram:7", InboxKind::Followup},
      {"just within the gap", 30000, 30000, true, "telegram:7", InboxKind::Followup},
      {"merge gap 0 is off", 1000, 0, true, "telegram:7", InboxKind::Followup},
      {"correction switched off", 1000, 30000, false, "telegram:7", InboxKind::Followup},
      {"another source", 1000, 30000, true, "telegram:8", InboxKind::Followup},
      {"a waiting steer is no candidate", 1000, 30000, true, "telegram:7", InboxKind::Steer},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string key = fmt::format("none-{}", n++);
    const InboxEntry waiting = wait(key, kWaiting, "telegram:7", row.waiting_kind);
    inbox::set_correction_merge_settings(row.enabled, row.merge_gap_ms);
    clock_.advance(row.gap_ms);
    const auto merged = merge_followup_correction(key, row.source, InboxKind::Followup, kFix);
    EXPECT_EQ(merged.has_value(), std::string_view(row.name) == "just within the gap");
    if (!merged) {
      EXPECT_EQ(entry_of(key, waiting.id).text, kWaiting);
    }
  }
}

TEST_F(CorrectionMergeTest, OnlyTheNewerOfTwoWaitingEntriesIsCorrected) {
  const InboxEntry older = wait("two-c1", kWaiting);
  clock_.advance(10);
  const InboxEntry newer = wait("two-c1", "后天3点提醒我打球");
  clock_.advance(1000);
  const auto merged = merge_followup_correction("two-c1", "telegram:7", InboxKind::Followup, kFix);
  ASSERT_TRUE(merged);
  EXPECT_EQ(entry_of("two-c1", older.id).text, kWaiting);
  EXPECT_EQ(entry_of("two-c1", newer.id).text, merged->text);
  EXPECT_TRUE(merged->text.starts_with("后天4点提醒我打球"));
}

TEST_F(CorrectionMergeTest, TheMergeStepRevalidatesTheCandidate) {
  const InboxEntry waiting = wait("reval-c1", kWaiting);
  clock_.advance(1000);
  MergeRequest request;
  request.source = "telegram:7";
  request.entry_id = waiting.id;
  request.scored_text = kWaiting;
  request.assessment = score_correction(kWaiting, kFix, 1000, true);
  request.message = kFix;
  request.gap_ms = 1000;

  MergeRequest changed_text = request;
  changed_text.scored_text = "明天3点提醒我开会吧";
  EXPECT_EQ(merge_correction_into_entry("reval-c1", changed_text).status, MergeStatus::NotMerged);
  MergeRequest other_id = request;
  other_id.entry_id = "inbox_0_00000000";
  EXPECT_EQ(merge_correction_into_entry("reval-c1", other_id).status, MergeStatus::NotMerged);
  // A newer message of the same source arrived between the two phases.
  clock_.advance(1);
  const InboxEntry newer = wait("reval-c1", "顺便订个会议室");
  EXPECT_EQ(merge_correction_into_entry("reval-c1", request).status, MergeStatus::NotMerged);
  EXPECT_EQ(entry_of("reval-c1", waiting.id).text, kWaiting);

  inbox::release_inbox_owner_lock();
  EXPECT_EQ(merge_correction_into_entry("reval-c1", request).status, MergeStatus::NotHandled);
  EXPECT_FALSE(merge_followup_correction("reval-c1", "telegram:7", InboxKind::Followup, kFix));
}

TEST_F(CorrectionMergeTest, TheAskBandMergesOnlyOnTheDesktopPathWithTheModelsYes) {
  constexpr const char* kPrevious = "open the log file please";
  constexpr const char* kAsk = "No wait, the config file";
  ASSERT_EQ(score_correction(kPrevious, kAsk, 1000, true).band, CorrectionBand::Ask);
  const struct {
    const char* name;
    bool desktop;
    std::optional<bool> verdict;
    bool merged;
  } rows[] = {
      {"remote path", false, true, false},
      {"desktop, no answer (gray_llm off)", true, std::nullopt, false},
      {"desktop, model says no", true, false, false},
      {"desktop, model confirms", true, true, true},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string key = fmt::format("ask-{}", n++);
    const InboxEntry waiting = wait(key, kPrevious, "desktop:queue");
    clock_.advance(1000);
    std::vector<std::string> asked;
    const GrayCorrectionCheck check = [&](std::string_view previous, std::string_view current) {
      asked.push_back(fmt::format("{} | {}", previous, current));
      return row.verdict;
    };
    const auto merged = row.desktop ? merge_desktop_correction(key, "desktop:queue", InboxKind::Followup, kAsk,
                                                               std::nullopt, check)
                                    : merge_followup_correction(key, "desktop:queue", InboxKind::Followup, kAsk);
    EXPECT_EQ(merged.has_value(), row.merged);
    if (row.desktop) {
      EXPECT_EQ(asked, std::vector<std::string>{fmt::format("{} | {}", kPrevious, kAsk)});
    }
    if (row.merged) {
      EXPECT_TRUE(inbox::testing::main_log_has(fmt::format("[INFO ] [inbox.correction_merged] source=desktop:queue id={} gap_ms=1000",
                                           waiting.id)));
    }
  }
  EXPECT_TRUE(inbox::testing::main_log_has("gray_llm=true"));
}

TEST_F(CorrectionMergeTest, ACorrectedPathIsResolvedAgainstTheProjectRoot) {
  zelt::testing::ScopedTempDir project;
  std::filesystem::create_directories(project.path() / "src");
  std::ofstream(project.path() / "src" / "main.rs") << "fn main() {}";
  constexpr const char* kPrevious = "看一下 src/lib.rs";
  constexpr const char* kPathFix = "不是 src/lib.rs，是 src/mian.rs";
  const auto assessment = score_correction(kPrevious, kPathFix, 1000, true);
  ASSERT_EQ(assessment.slot, "path");
  ASSERT_EQ(assessment.band, CorrectionBand::Merge);

  wait("path-c1", kPrevious, "desktop:queue");
  wait("path-c2", kPrevious, "desktop:queue");
  clock_.advance(1000);
  const auto resolved = merge_desktop_correction("path-c1", "desktop:queue", InboxKind::Followup, kPathFix,
                                                 project.path(), {});
  ASSERT_TRUE(resolved);
  EXPECT_NE(resolved->text.find("src/main.rs"), std::string::npos);
  EXPECT_TRUE(inbox::testing::main_log_has("[INFO ] [inbox.correction_path_resolved] from=src/mian.rs to=src/main.rs"));
  // Without a project root the value is used as written.
  const auto as_written = merge_desktop_correction("path-c2", "desktop:queue", InboxKind::Followup, kPathFix,
                                                   std::nullopt, {});
  ASSERT_TRUE(as_written);
  EXPECT_NE(as_written->text.find("src/mian.rs"), std::string::npos);
}

TEST_F(CorrectionMergeTest, The257thConversationIsRefusedWhenAll256HoldWaitingEntries) {
  for (int i = 0; i < 256; ++i) wait(fmt::format("m-full-{:03}", i), "waiting");
  clock_.advance(1000);
  EXPECT_FALSE(merge_followup_correction("m-full-new", "telegram:7", InboxKind::Followup, kFix));
  EXPECT_TRUE(inbox::testing::main_log_has("[WARN ] [inbox.shadow] inbox 活跃会话达到上限 256，拒绝 m-full-new"));
}

}  // namespace
}  // namespace zelt::ingress
