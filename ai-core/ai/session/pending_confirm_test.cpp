#include "ai/session/pending_confirm.hpp"

#include <gtest/gtest.h>

namespace zelt::session {
namespace {

TEST(WatchdogSlot, AskAnswerTakeAndClear) {
  PendingConfirmSlot slot;
  const auto first = ask_watchdog_question(slot, "read_file", 10, 50, WatchdogKind::Read, true);
  const auto second = ask_watchdog_question(slot, "mcp_call", 3, 7, WatchdogKind::AbandonableWrite, true);
  EXPECT_EQ(first.request_id + 1, second.request_id);
  // The newer question replaced the older one; an answer to the old one is dropped.
  EXPECT_EQ(slot.current(), second);
  EXPECT_FALSE(answer_pending_confirm(slot, first.request_id, 1));
  EXPECT_EQ(take_watchdog_answer(slot), std::nullopt);
  EXPECT_TRUE(answer_pending_confirm(slot, second.request_id, 0));
  EXPECT_EQ(take_watchdog_answer(slot), (WatchdogAnswer{second.request_id, WatchdogChoiceValue::KeepWaiting}));
  EXPECT_EQ(take_watchdog_answer(slot), std::nullopt);
  // Clearing another id keeps the question; its own id removes it.
  clear_watchdog_question(slot, first.request_id);
  EXPECT_TRUE(slot.current());
  clear_watchdog_question(slot, second.request_id);
  EXPECT_FALSE(slot.current());
}

}  // namespace
}  // namespace zelt::session
