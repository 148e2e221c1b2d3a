#include "ai/tasks/task_board_store.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/tasks/task_board_testing.hpp"

namespace zelt::tasks {
namespace {

using testing::clock_at;
using testing::kNow;
using testing::task;

class TaskBoardStore : public testing::TaskBoardFileTest {};

std::vector<std::string> ids(const std::vector<TaskItem>& tasks) {
  std::vector<std::string> out;
  for (const auto& t : tasks) out.push_back(t.id);
  return out;
}

TEST_F(TaskBoardStore, SavesPrettyWithKeysInOrderAndNullsWritten) {
  auto item = task("t1", "conv");
  item.detail = "d";
  save_task_board(board_with({item}, "conv"), clock_at(kNow + 5));
  const std::string expected = R"({
  "tasks": [
    {
      "id": "t1",
      "title": "任务 t1",
      "status": "Pending",
      "assigned_to": null,
      "detail": "d",
      "created_at_secs": 1741348800,
      "children": [],
      "collapsed": false,
      "conversation_id": "conv"
    }
  ],
  "active": false,
  "last_active_secs": 1741348805,
  "current_conversation_id": "conv"
})";
  EXPECT_EQ(board_file(), expected);
  const auto loaded = load_task_board(clock_at(kNow + 10));
  EXPECT_EQ(copy_task_board(loaded).tasks, std::vector<TaskItem>{item});
  EXPECT_FALSE(loaded.persistent);
}

TEST_F(TaskBoardStore, AnInvalidFileReadsAsAnEmptyBoard) {
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"task without detail",
       R"({"tasks":[{"id":"a","title":"t","status":"Pending","children":[]}],"active":true,"last_active_secs":1})"},
      {"lower-case status",
       R"({"tasks":[{"id":"a","title":"t","status":"pending","detail":"","children":[]}],"active":true,"last_active_secs":1})"},
      {"trailing text", R"({"tasks":[],"active":true,"last_active_secs":1} x)"},
      {"not json", "{"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_board_file(c.text);
    const auto board = copy_task_board(load_task_board(clock_at(kNow)));
    EXPECT_TRUE(board.tasks.empty());
    EXPECT_FALSE(board.active);
    EXPECT_EQ(board.last_active_secs, kNow);
  }
  // A save with a conversation over such a file writes only that conversation's tasks.
  save_task_board(board_with({task("mine", "A"), task("other", "B")}, "A"), clock_at(kNow));
  EXPECT_EQ(ids(load_task_board(clock_at(kNow))->tasks), std::vector<std::string>{"mine"});
  EXPECT_FALSE(std::filesystem::exists(task_board_path().string() + ".corrupt.bak")) << "no backup copy";
}

TEST_F(TaskBoardStore, MissingTimesAreTheTimeOfReading) {
  write_board_file(R"({"tasks":[{"id":"a","title":"t","status":"Pending","detail":"","children":[]}],"active":true})");
  const auto board = copy_task_board(load_task_board(clock_at(kNow)));
  ASSERT_EQ(board.tasks.size(), 1u);
  EXPECT_EQ(board.tasks[0].created_at_secs, kNow);
  EXPECT_EQ(board.last_active_secs, kNow);
  EXPECT_TRUE(board.active) << "a file without last_active_secs is never stale";
}

TEST_F(TaskBoardStore, ABoardIdleForMoreThanSevenDaysIsCleaned) {
  constexpr std::int64_t kWeek = 604800;
  const std::int64_t old = kNow - kWeek - 100;
  auto stale = task("old", "A", old);
  for (const char* id : {"c1", "c2", "c3"}) stale.children.push_back(task(id, "A", old));
  auto fresh = task("fresh", "A", kNow);
  fresh.children.push_back(task("stale-child", "A", old));
  fresh.children.push_back(task("fresh-child", "A", kNow));

  const struct {
    std::int64_t idle;
    std::vector<std::string> kept;
    std::size_t fresh_children;
  } cases[] = {{kWeek, {"old", "fresh"}, 2}, {kWeek + 1, {"fresh"}, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.idle);
    TaskBoardInner file{{stale, fresh}, true, kNow - c.idle, "A"};
    write_board_file(record::to_text_pretty(file));
    const auto board = copy_task_board(load_task_board(clock_at(kNow)));
    EXPECT_EQ(ids(board.tasks), c.kept);
    EXPECT_EQ(board.tasks.back().children.size(), c.fresh_children);
    EXPECT_EQ(board.active, c.idle == kWeek);
  }
  EXPECT_NE(new_log().find("任务板 7 天未活动，启动清理 5 个陈旧条目"), std::string::npos) << new_log();
  EXPECT_NE(board_file().find("\"old\""), std::string::npos) << "the cleaned board is not written back";
}

TEST_F(TaskBoardStore, StaleCleanupCountsFourForTheOldTaskWithThreeChildren) {
  auto stale = task("old", "A", kNow - 604900);
  for (const char* id : {"c1", "c2", "c3"}) stale.children.push_back(task(id, "A", kNow - 604900));
  write_board_file(record::to_text_pretty(TaskBoardInner{{stale, task("new", "A")}, false, kNow - 604801, "A"}));
  EXPECT_EQ(ids(load_task_board(clock_at(kNow))->tasks), std::vector<std::string>{"new"});
  EXPECT_NE(new_log().find("任务板 7 天未活动，启动清理 4 个陈旧条目"), std::string::npos);
}

TEST_F(TaskBoardStore, ASaveMergesInTheOtherConversationsOfTheFile) {
  write_board_file(record::to_text_pretty(
      TaskBoardInner{{task("a-old", "A"), task("b", "B"), task("loose")}, false, kNow, "B"}));
  save_task_board(board_with({task("a-new", "A"), task("b-mem", "B"), task("loose-mem")}, "A"), clock_at(kNow));
  EXPECT_EQ(ids(load_task_board(clock_at(kNow))->tasks), (std::vector<std::string>{"b", "loose", "a-new"}));

  save_task_board(board_with({task("x", "A"), task("y")}, std::nullopt), clock_at(kNow));
  EXPECT_EQ(ids(load_task_board(clock_at(kNow))->tasks), (std::vector<std::string>{"x", "y"}))
      << "without a conversation the board replaces the file";
}

TEST_F(TaskBoardStore, ANonPersistentHandleNeverCreatesTheFolder) {
  save_task_board(board_with({task("a", "A")}, "A", false), clock_at(kNow));
  EXPECT_FALSE(std::filesystem::exists(task_board_path().parent_path()));
}

TEST_F(TaskBoardStore, RestoresStatusesFromTheFileByIdOfAnyConversation) {
  auto stored = task("t", "B");
  stored.status = task_status::Failed{"x"};
  auto stored_child = task("k", "B");
  stored_child.status = task_status::Completed{};
  stored.children.push_back(stored_child);
  write_board_file(record::to_text_pretty(TaskBoardInner{{stored}, false, kNow, "B"}));

  auto mine = task("t", "A");
  mine.title = "我的标题";
  mine.children.push_back(task("k", "A"));
  mine.children.push_back(task("unknown", "A"));
  std::vector<TaskItem> tasks{mine, task("t", "C")};
  restore_board_statuses(tasks, "A");
  EXPECT_EQ(tasks[0].status, TaskStatus(task_status::Failed{"x"}));
  EXPECT_EQ(tasks[0].title, "我的标题");
  EXPECT_EQ(tasks[0].children[0].status, TaskStatus(task_status::Completed{}));
  EXPECT_EQ(tasks[0].children[1].status, TaskStatus(task_status::Pending{}));
  EXPECT_EQ(tasks[1].status, TaskStatus(task_status::Pending{})) << "another conversation's task is untouched";

  std::filesystem::remove(task_board_path());
  std::vector<TaskItem> untouched{task("t", "A")};
  restore_board_statuses(untouched, "A");
  EXPECT_EQ(untouched[0].status, TaskStatus(task_status::Pending{}));
}

}  // namespace
}  // namespace zelt::tasks
