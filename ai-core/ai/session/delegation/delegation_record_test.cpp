#include "ai/session/delegation/delegation_record.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/conversation/conversation_snapshot.hpp"
#include "ai/session/conversation_switch.hpp"
#include "ai/session/delegation/end_testing.hpp"
#include "ai/session/turn_tail.hpp"

namespace zelt::delegation {
namespace {

using RecordsTest = testing::DelegationEndTest;

TEST_F(RecordsTest, TheRecordsSurviveASnapshotRoundTripAndDueDeliveriesGoOutOnRestore) {
  const auto far = static_cast<std::int64_t>(base::unix_now_secs()) + 3600;
  session.mutable_history() = {chat::text_message("user", "go"), tool_message("call-1", "__DELEGATION__:coder")};
  session.delegations = {{"coder", "Coder", "dev", "fix", "fixed", true, 2, 5, "completed", "qa"},
                         {"tester", "Tester", std::nullopt, "test", "budget", false, 8, 40, "limit", std::nullopt}};
  session.pending_delegation_deliveries = {{"coder", "Coder", "call-1", "✅ fixed", 1, 10, 12},
                                           {"tester", "Tester", "call-2", "⏸ paused", 3, 10, far}};
  conversation::ConversationMeta meta = conversation::new_conversation_meta("assistant", std::nullopt, "Topic", 5);
  ASSERT_TRUE(conversation::save_conversation_snapshot(session::build_conversation_snapshot(session, meta)));

  auto loaded = conversation::load_conversation_snapshot(meta.id);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->delegations, session.delegations);
  EXPECT_EQ(loaded->work_session.pending_delegation_deliveries, session.pending_delegation_deliveries);

  session::Session restored;
  session::install_snapshot(restored, std::move(*loaded));
  EXPECT_EQ(restored.delegations, session.delegations);
  EXPECT_THAT(restored.pending_delegation_deliveries,
              ::testing::ElementsAre(PendingDelegationDelivery{"tester", "Tester", "call-2", "⏸ paused", 3, 10, far}))
      << "the due delivery found its tool message while the state was restored";
  EXPECT_EQ(text_of(restored.history().at(1)), "✅ fixed");
}

TEST(CompletedDelegations, TheListKeepsTheLastSixteen) {
  std::vector<CompletedDelegation> completed;
  for (int i = 1; i <= 17; ++i)
    remember_completed_delegation(completed, {"a", "A", "task " + std::to_string(i), "Task", std::uint64_t(i)});
  ASSERT_EQ(completed.size(), 16u);
  EXPECT_EQ(completed.front().normalized_task, "task 2");
  EXPECT_EQ(completed.back().normalized_task, "task 17");
}

}  // namespace
}  // namespace zelt::delegation
