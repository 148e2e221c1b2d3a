#include "ai/tasks/task_board_handle.hpp"

#include <gtest/gtest.h>

namespace zelt::tasks {
namespace {

TEST(TaskBoardHandle, IsStampedByItsClockAndStartsEmpty) {
  const auto board = new_task_board_handle([] { return base::WallTime(std::chrono::seconds(1741348800)); });
  EXPECT_EQ(board->stamped_at, 1741348800);
  EXPECT_TRUE(snapshot_task_board(*board).empty());
  EXPECT_FALSE(board_current_conversation_id(*board));
  EXPECT_FALSE(board_is_active(*board));
  EXPECT_EQ(new_task_board_handle([] { return base::WallTime(std::chrono::seconds(-5)); })->stamped_at, 0)
      << "a clock before 1970 stamps 0";
}

TEST(TaskBoardHandle, ElapsedTimeInWholeUnits) {
  const struct {
    std::int64_t seconds;
    const char* text;
  } cases[] = {{-3, "0 秒前"},    {0, "0 秒前"},      {59, "59 秒前"},      {60, "1 分钟前"},
               {3599, "59 分钟前"}, {3600, "1 小时前"}, {86399, "23 小时前"}, {86400, "1 天前"},
               {200000, "2 天前"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(format_elapsed_ago(c.seconds), c.text);
  }
}

}  // namespace
}  // namespace zelt::tasks
