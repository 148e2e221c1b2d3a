#include "ai/tasks/task_board_ops.hpp"

#include <gtest/gtest.h>

#include "ai/tasks/task_board_testing.hpp"

namespace zelt::tasks {
namespace {

using testing::clock_at;
using testing::kNow;
using testing::task;

class TaskBoardOps : public testing::TaskBoardFileTest {
 protected:
  static const TaskItem& top(const BackgroundTaskBoard& board, std::size_t i) { return board->tasks.at(i); }
};

TaskItem with_status(TaskItem item, TaskStatus status) {
  item.status = std::move(status);
  return item;
}

TEST_F(TaskBoardOps, StatusSettersActOnTheFirstMatchAndSave) {
  auto parent = task("p", "A");
  parent.children.push_back(task("c", "A"));
  auto board = board_with({parent}, "A");
  const struct {
    const char* name;
    std::function<void()> run;
    TaskStatus status;
    std::string detail;
  } cases[] = {
      {"start", [&] { start_board_task(board, "c", clock_at(kNow)); }, task_status::InProgress{}, ""},
      {"result", [&] { set_board_task_result(board, "c", " 完成 ", clock_at(kNow)); }, task_status::Completed{}, " 完成 "},
      {"fail", [&] { apply_board_task_update(board, "c", " 坏了 ", clock_at(kNow)); }, task_status::Failed{" 坏了 "},
       " 完成 "},
      {"block", [&] { block_board_task(board, "c", "  依赖 ", clock_at(kNow)); }, task_status::Blocked{"依赖"}, " 完成 "},
      {"block blank", [&] { block_board_task(board, "c", "   ", clock_at(kNow)); },
       task_status::Blocked{"等待依赖或人工处理"}, " 完成 "},
      {"obsolete", [&] { obsolete_board_task(board, "c", clock_at(kNow)); }, task_status::Obsolete{}, " 完成 "},
      {"detail", [&] { set_board_task_detail(board, "c", " 🔧 read ", clock_at(kNow)); }, task_status::Obsolete{},
       " 🔧 read "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
    const auto& child = top(board, 0).children.at(0);
    EXPECT_EQ(child.status, c.status);
    EXPECT_EQ(child.detail, c.detail);
    EXPECT_EQ(load_task_board(clock_at(kNow))->tasks.at(0).children.at(0).status, c.status) << "saved";
  }
  std::filesystem::remove(task_board_path());
  start_board_task(board, "missing", clock_at(kNow));
  EXPECT_FALSE(std::filesystem::exists(task_board_path())) << "no match, no save";
}

TEST_F(TaskBoardOps, AddBoardTaskKeepsAnExistingTopLevelId) {
  auto board = board_with({task("a", "B")}, "A");
  add_board_task(board, "a", "新标题", "A", clock_at(kNow));
  add_board_task(board, "b", "二", "", clock_at(kNow + 1));
  ASSERT_EQ(board->tasks.size(), 2u);
  EXPECT_EQ(top(board, 0).title, "任务 a");
  EXPECT_EQ(top(board, 1).conversation_id, std::optional<std::string>(""));
  EXPECT_EQ(top(board, 1).created_at_secs, kNow + 1);
}

TEST_F(TaskBoardOps, SwitchingConversationArchivesTheOldOnes) {
  auto done = with_status(task("a3", "A"), task_status::Completed{});
  done.children.push_back(task("a3c", "A"));
  auto board = board_with({task("a1", "A"), task("a2", "A"), done}, "A");
  switch_board_conversation(board, "B 的任务", "b1", "B", clock_at(kNow + 7));
  ASSERT_EQ(board->tasks.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(top(board, i).status, TaskStatus(task_status::Obsolete{}));
  EXPECT_EQ(top(board, 2).children[0].status, TaskStatus(task_status::Obsolete{}));
  EXPECT_EQ(top(board, 3).id, "b1");
  EXPECT_EQ(top(board, 3).conversation_id, std::optional<std::string>("B"));
  EXPECT_TRUE(board->active);
  EXPECT_EQ(board->last_active_secs, kNow + 7);
  EXPECT_NE(new_log().find("对话切换 A→B，归档 3 个旧任务"), std::string::npos);

  switch_board_conversation(board, "again", "a1", "C", clock_at(kNow));
  EXPECT_EQ(board->tasks.size(), 4u) << "an id of an archived conversation adds no task";

  auto fresh = board_with({task("x", "A")}, std::nullopt);
  switch_board_conversation(fresh, "t", "y", "B", clock_at(kNow));
  EXPECT_EQ(fresh->tasks[0].status, TaskStatus(task_status::Pending{})) << "no current conversation: nothing archived";
}

TEST_F(TaskBoardOps, SetBoardConversationSavesOnlyOnAChange) {
  auto board = board_with({}, "A");
  set_board_conversation(board, "A", clock_at(kNow));
  EXPECT_FALSE(std::filesystem::exists(task_board_path()));
  set_board_conversation(board, "B", clock_at(kNow));
  EXPECT_EQ(board->current_conversation_id, std::optional<std::string>("B"));
  EXPECT_FALSE(board->active);
  EXPECT_TRUE(std::filesystem::exists(task_board_path()));
}

TEST_F(TaskBoardOps, ChildrenGoUnderTheCurrentConversationsParentAndStayAtFifty) {
  auto board = board_with({task("chat_turn", "B"), task("chat_turn", "A")}, "A");
  sync_background_task_board(board, "chat_turn", "k", "读文件", std::string_view("read_file"), clock_at(kNow));
  EXPECT_TRUE(top(board, 0).children.empty());
  ASSERT_EQ(top(board, 1).children.size(), 1u);
  const auto& child = top(board, 1).children[0];
  EXPECT_EQ(child.status, TaskStatus(task_status::InProgress{}));
  EXPECT_EQ(child.assigned_to, std::optional<std::string>("read_file"));
  EXPECT_EQ(child.conversation_id, std::optional<std::string>("A"));

  board->tasks[1].children[0].status = task_status::Completed{};
  sync_background_task_board(board, "chat_turn", "k", "新标题", std::nullopt, clock_at(kNow));
  ASSERT_EQ(top(board, 1).children.size(), 1u);
  EXPECT_EQ(top(board, 1).children[0].title, "新标题");
  EXPECT_EQ(top(board, 1).children[0].status, TaskStatus(task_status::InProgress{}));
  EXPECT_EQ(top(board, 1).children[0].assigned_to, std::optional<std::string>("read_file"));

  for (int i = 1; i <= 50; ++i)
    sync_background_task_board(board, "chat_turn", "n" + std::to_string(i), "t", std::nullopt, clock_at(kNow));
  ASSERT_EQ(top(board, 1).children.size(), 50u);
  EXPECT_EQ(top(board, 1).children.front().id, "n1") << "the 51st child dropped the first";
  EXPECT_EQ(top(board, 1).children.back().id, "n50");

  std::filesystem::remove(task_board_path());
  sync_background_task_board(board, "nobody", "z", "t", std::nullopt, clock_at(kNow));
  EXPECT_FALSE(std::filesystem::exists(task_board_path()));
  EXPECT_NE(new_log().find("忽略无父任务的子任务 `z`（parent=`nobody` 不存在）"), std::string::npos);
}

TEST_F(TaskBoardOps, CompletingByTitleMatchesChildrenBothWays) {
  auto parent = task("p", "A");
  for (const char* title : {"运行测试套件", "测试", "", "别的"}) {
    auto child = task(title[0] ? title : "empty", "A");
    child.title = title;
    parent.children.push_back(child);
  }
  auto board = board_with({parent}, "A");
  complete_board_tasks_by_title(board, "   ", "r", clock_at(kNow));
  EXPECT_FALSE(std::filesystem::exists(task_board_path())) << "a blank text saves nothing";
  complete_board_tasks_by_title(board, " 测试 ", "通过", clock_at(kNow));
  const auto& children = top(board, 0).children;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(children[i].status, TaskStatus(task_status::Completed{})) << i;
    EXPECT_EQ(children[i].detail, "通过");
  }
  EXPECT_EQ(children[3].status, TaskStatus(task_status::Pending{}));
  EXPECT_EQ(top(board, 0).status, TaskStatus(task_status::Pending{})) << "top-level tasks are not tested";
}

TEST_F(TaskBoardOps, ClearingRemovesFinishedChildrenAndEmptyParents) {
  auto parent = task("p", "A");
  parent.children = {with_status(task("done"), task_status::Completed{}),
                     with_status(task("failed"), task_status::Failed{""}),
                     with_status(task("blocked"), task_status::Blocked{""}), task("open")};
  auto finished_only = task("q", "A");
  finished_only.children = {with_status(task("d2"), task_status::Completed{})};
  auto board = board_with({task("lonely", "A"), parent, finished_only}, "A");
  clear_completed_board_tasks(board, clock_at(kNow));
  ASSERT_EQ(board->tasks.size(), 1u);
  EXPECT_EQ(top(board, 0).id, "p");
  ASSERT_EQ(top(board, 0).children.size(), 1u);
  EXPECT_EQ(top(board, 0).children[0].id, "open");
}

TEST_F(TaskBoardOps, RemovingAConversationKeepsOnlyOtherNamedConversations) {
  auto board = board_with({task("a", "A"), task("b", "B"), task("none"), task("blank", "")}, "A");
  board->active = true;
  remove_board_tasks(board, "A", clock_at(kNow));
  ASSERT_EQ(board->tasks.size(), 1u);
  EXPECT_EQ(top(board, 0).id, "b");
  EXPECT_FALSE(board->active);
}

TEST_F(TaskBoardOps, ANewUserTurnArchivesTheChatTurnsOpenChildren) {
  auto root = with_status(task("chat_turn", "A"), task_status::Completed{});
  root.detail = "旧结论";
  root.collapsed = true;
  root.children = {with_status(task("u"), task_status::Unconfirmed{}), with_status(task("c"), task_status::Completed{})};
  auto other = task("chat_turn", "B");
  other.children = {task("b-open")};
  auto board = board_with({root, other}, "A");
  archive_turn_board_tasks(board, "A", clock_at(kNow));
  EXPECT_EQ(top(board, 0).children[0].status, TaskStatus(task_status::Obsolete{}));
  EXPECT_EQ(top(board, 0).children[1].status, TaskStatus(task_status::Completed{}));
  EXPECT_EQ(top(board, 0).status, TaskStatus(task_status::Pending{}));
  EXPECT_EQ(top(board, 0).detail, "");
  EXPECT_FALSE(top(board, 0).collapsed);
  EXPECT_EQ(top(board, 1).children[0].status, TaskStatus(task_status::Pending{}));
  EXPECT_NE(new_log().find("新用户回合：归档上一轮 1 个未结项子任务（不再注入为待办）"), std::string::npos);
}

TEST_F(TaskBoardOps, ClosingATurnMarksRunningTasksUnconfirmed) {
  auto root = with_status(task("chat_turn", "A"), task_status::InProgress{});
  root.children = {with_status(task("r"), task_status::InProgress{}), task("p")};
  auto board = board_with({root}, "A");
  board->active = true;
  EXPECT_EQ(close_turn_board_tasks(board, clock_at(kNow)), 2u);
  EXPECT_EQ(top(board, 0).status, TaskStatus(task_status::Unconfirmed{}));
  EXPECT_EQ(top(board, 0).children[0].status, TaskStatus(task_status::Unconfirmed{}));
  EXPECT_EQ(top(board, 0).children[1].status, TaskStatus(task_status::Pending{}));
  EXPECT_NE(new_log().find("收尾：2 个任务仍在进行中、本轮未获结论 ⇒ 标为「未确认」"), std::string::npos);

  std::filesystem::remove(task_board_path());
  board->active = true;
  EXPECT_EQ(close_turn_board_tasks(board, clock_at(kNow)), 0u);
  EXPECT_FALSE(board->active);
  EXPECT_TRUE(std::filesystem::exists(task_board_path())) << "saved also when nothing changed";
}

}  // namespace
}  // namespace zelt::tasks
