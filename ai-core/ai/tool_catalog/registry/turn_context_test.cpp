#include "ai/tool_catalog/registry/turn_context.hpp"

#include <thread>

#include <gtest/gtest.h>

namespace zelt::tools {
namespace {

TurnContextHandle turn(std::string agent) {
  return std::make_shared<const TurnContext>(TurnContext{std::move(agent), false, {}, base::make_cancel_flag()});
}

TEST(TurnContext, EnterReturnsThePreviousAndRestorePutsItBack) {
  EXPECT_FALSE(current_turn_context());
  const auto outer = turn("outer");
  const auto none = enter_turn_context(outer);
  EXPECT_FALSE(none);
  {
    ScopedTurnContext inner(turn("inner"));
    EXPECT_EQ(current_turn_context()->agent_id, "inner");
    bool other_thread_has_one = true;
    std::thread([&] { other_thread_has_one = static_cast<bool>(current_turn_context()); }).join();
    EXPECT_FALSE(other_thread_has_one);
  }
  EXPECT_EQ(current_turn_context(), outer);
  restore_turn_context(none);
  EXPECT_FALSE(current_turn_context());
}

TEST(TurnContext, TheCancelFlagIsSharedWithTheThreadsOfTheTurn) {
  const auto context = turn("a");
  EXPECT_FALSE(base::is_cancelled(context->cancel));
  std::thread([context] {
    ScopedTurnContext installed(context);
    current_turn_context()->cancel->store(true);
  }).join();
  EXPECT_TRUE(base::is_cancelled(context->cancel));
  EXPECT_FALSE(base::is_cancelled(nullptr));
}

}  // namespace
}  // namespace zelt::tools
