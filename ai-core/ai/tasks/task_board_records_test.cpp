// The task board file as stored: its short forms, its limits of nesting and of time.
#include <string>

#include <gtest/gtest.h>

#include "ai/tasks/task_board_handle.hpp"
#include "base/testing/record_reads.hpp"

namespace zelt::tasks {
namespace {

using zelt::testing::text_error;

// A board whose one task has subtasks `levels` deep, the deepest without children.
std::string board_nested(int levels) {
  std::string text = R"({"tasks":[)";
  for (int i = 0; i < levels; ++i) text += R"({"id":"t","title":"t","status":"Pending","detail":"","children":[)";
  for (int i = 0; i < levels; ++i) text += "]}";
  return text + R"(],"active":false})";
}

TEST(StoredTaskBoard, ShortFormsTakeTheReadingTimeAndNoConversation) {
  record::ReadContext at;
  at.clock = [] { return base::WallTime(std::chrono::seconds(1700000000)); };
  for (const char* text : {R"({"tasks":[],"active":true})", R"([[],true])"}) {
    SCOPED_TRACE(text);
    const auto board = record::from_text<TaskBoardInner>(text, at);
    ASSERT_TRUE(board) << board.error().message;
    EXPECT_EQ(board->last_active_secs, 1700000000);
    EXPECT_FALSE(board->current_conversation_id);
  }
  EXPECT_EQ(text_error<TaskBoardInner>("[[]]"), "invalid length 1, expected struct TaskBoardInner with 4 elements");
  EXPECT_EQ(text_error<TaskBoardInner>(R"({"tasks":[],"active":true,"last_active_secs":9223372036854775808})"),
            "invalid value: integer `9223372036854775808`, expected i64");
}

TEST(StoredTaskBoard, SixtyTwoLevelsOfSubtasksReadAndOneMoreIsTooDeep) {
  EXPECT_TRUE(record::from_text<TaskBoardInner>(board_nested(62)));
  EXPECT_EQ(text_error<TaskBoardInner>(board_nested(63)), "recursion limit exceeded");
}

}  // namespace
}  // namespace zelt::tasks
