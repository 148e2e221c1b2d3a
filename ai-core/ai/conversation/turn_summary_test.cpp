#include "ai/conversation/turn_summary.hpp"

#include <gtest/gtest.h>

#include "ai/conversation/conversation_testing.hpp"

namespace zelt::conversation {
namespace {

class TurnSummaryTest : public testing::ConversationStoreTest {
 protected:
  static JournalEntry e(std::string turn, JournalKind kind, std::optional<std::string> call = std::nullopt,
                       std::int64_t ts = 10) {
    JournalEntry out;
    out.conversation_id = "c";
    out.turn_id = std::move(turn);
    out.kind = kind;
    out.call_id = std::move(call);
    out.ts = ts;
    return out;
  }
  static std::vector<std::string> calls(const std::vector<JournalCallSummary>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.call_id + ":" + s.status);
    return out;
  }
};

TEST_F(TurnSummaryTest, LatestOutcomeWinsAndInterruptedCallsGetTheirState) {
  JournalEntry pending_rejected = e("t", JournalKind::ToolRequested, "r");
  pending_rejected.approval = JournalApproval::Pending;
  JournalEntry pending_approved = e("t", JournalKind::ToolRequested, "p");
  pending_approved.approval = JournalApproval::Pending;
  JournalEntry waiting = e("t", JournalKind::ToolRequested, "w");
  waiting.approval = JournalApproval::Pending;
  JournalEntry skipped = e("t", JournalKind::ToolResult, "s");
  skipped.status = "skipped";
  JournalEntry start = e("t", JournalKind::TurnStart);
  start.turn_seq = 4;
  const std::vector<JournalEntry> entries = {
      start, e("t", JournalKind::ToolRequested, "ok"), e("t", JournalKind::ToolResult, "ok"),
      e("t", JournalKind::ToolRequested, "flip"), e("t", JournalKind::ToolResult, "flip"),
      e("t", JournalKind::ToolError, "flip"), pending_rejected, e("t", JournalKind::ToolRejected, "r"),
      pending_approved, e("t", JournalKind::ToolApproved, "p"), waiting,
      e("t", JournalKind::ToolRequested, "none"), skipped};
  const auto s = summarize_turn("c", entries);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(calls(s->results), (std::vector<std::string>{"ok:tool_result"}));
  EXPECT_EQ(calls(s->errors), (std::vector<std::string>{"flip:tool_error"}));
  EXPECT_EQ(calls(s->skipped), (std::vector<std::string>{"s:skipped"}));
  EXPECT_EQ(calls(s->interrupted),
            (std::vector<std::string>{"none:requested_no_result", "p:approved_no_result", "w:pending_approval"}));
  EXPECT_EQ(s->turn_seq, 4u);
  EXPECT_FALSE(s->ended);
}

TEST_F(TurnSummaryTest, TurnsWithoutStartAreLeftOutAndTurnsAreListedNewestFirst) {
  JournalEntry restart = e("same-second-a", JournalKind::TurnStart, std::nullopt, 5);
  restart.turn_seq = 9;
  for (const auto& entry :
       {e("no-start", JournalKind::ToolResult, "x", 50), e("same-second-a", JournalKind::TurnStart, std::nullopt, 20),
        restart, e("same-second-b", JournalKind::TurnStart, std::nullopt, 20),
        e("same-second-b", JournalKind::TurnEnd, std::nullopt, 21), e("early", JournalKind::TurnStart, std::nullopt, 1)})
    ASSERT_TRUE(append_turn_journal(entry).has_value());
  std::vector<std::string> order;
  for (const auto& s : list_turn_summaries("c")) order.push_back(s.turn_id);
  // "same-second-a" was started again at 5, so it starts at 5: after b (20), before early (1).
  EXPECT_EQ(order, (std::vector<std::string>{"same-second-b", "same-second-a", "early"}));
  const auto a = turn_summary_by_id("c", "same-second-a");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->started_at, 5);
  EXPECT_EQ(a->turn_seq, 0u);  // the first turn_start's
  EXPECT_TRUE(latest_turn_summary("c")->ended);
  EXPECT_FALSE(turn_summary_by_id("c", "no-start").has_value());
}

TEST_F(TurnSummaryTest, EntriesOfTheRotatedFileBelongToTheirTurns) {
  const auto current = *journal_path("c");
  write_file(rotated_journal_file(current), record::to_text_compact(e("t", JournalKind::TurnStart)) + "\n");
  write_file(current, record::to_text_compact(e("t", JournalKind::TurnEnd, std::nullopt, 30)) + "\n");
  const auto s = latest_turn_summary("c");
  ASSERT_TRUE(s.has_value());
  EXPECT_TRUE(s->ended);
  EXPECT_EQ(s->entry_count, 2u);
  EXPECT_EQ(s->last_at, 30);
}

}  // namespace
}  // namespace zelt::conversation
