#include "ai/tasks/task_board_handle.hpp"

#include <gtest/gtest.h>

namespace zelt::tasks {
namespace {

base::WallClock at(std::int64_t secs) {
  return [secs] { return base::WallTime(std::chrono::seconds(secs)); };
}

TEST(BackgroundTaskBoard, StartsEmptyStampedByItsClockAndCopiesShareOneBoard) {
  const auto board = new_background_task_board(at(1741348800));
  EXPECT_EQ(board->last_active_secs, 1741348800);
  EXPECT_FALSE(board.persistent);
  EXPECT_TRUE(snapshot_task_board(board).empty());
  EXPECT_FALSE(board_conversation_id(board));
  EXPECT_FALSE(board_is_active(board));
  EXPECT_EQ(new_background_task_board(at(-5))->last_active_secs, 0) << "a clock before 1970 stamps 0";

  auto copy = board;
  copy.persistent = true;
  {
    std::lock_guard lock(copy->mu);
    auto parent = new_task_board_item("p", "父", at(1));
    auto child = new_task_board_item("c", "子", at(1));
    child.status = task_status::InProgress{};
    parent.children.push_back(child);
    copy->tasks.push_back(parent);
  }
  EXPECT_FALSE(board.persistent) << "persistence belongs to the handle";
  EXPECT_EQ(snapshot_task_board(board).size(), 1u);
  EXPECT_TRUE(board_has_task(board, "c"));
  EXPECT_FALSE(board_has_task(board, "x"));
  EXPECT_TRUE(has_in_progress_board_task(board));
}

TEST(BackgroundTaskBoard, ElapsedTimeInWholeUnitsNegativeAsZero) {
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
