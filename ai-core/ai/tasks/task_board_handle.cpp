#include "ai/tasks/task_board_handle.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "ai/tasks/task_board_text.hpp"

namespace zelt::tasks {

std::int64_t board_now_secs(const base::WallClock& clock) {
  return static_cast<std::int64_t>(base::unix_secs_at(clock()));
}

BackgroundTaskBoard new_background_task_board(const base::WallClock& clock) {
  BackgroundTaskBoard handle;
  handle.board = std::make_shared<SharedTaskBoard>();
  handle.board->last_active_secs = board_now_secs(clock);
  return handle;
}

TaskBoardInner copy_task_board(const BackgroundTaskBoard& board) {
  std::lock_guard lock(board->mu);
  return static_cast<const TaskBoardInner&>(*board.board);
}

std::vector<TaskItem> snapshot_task_board(const BackgroundTaskBoard& board) {
  std::lock_guard lock(board->mu);
  return board->tasks;
}

std::optional<std::string> board_conversation_id(const BackgroundTaskBoard& board) {
  std::lock_guard lock(board->mu);
  return board->current_conversation_id;
}

bool board_is_active(const BackgroundTaskBoard& board) {
  std::lock_guard lock(board->mu);
  return board->active;
}

TaskItem* find_board_task(std::vector<TaskItem>& tasks, std::string_view id) {
  for (auto& task : tasks) {
    if (task.id == id) return &task;
    for (auto& child : task.children)
      if (child.id == id) return &child;
  }
  return nullptr;
}

bool board_has_task(const BackgroundTaskBoard& board, std::string_view id) {
  std::lock_guard lock(board->mu);
  return find_board_task(board->tasks, id) != nullptr;
}

bool has_in_progress_board_task(const BackgroundTaskBoard& board) {
  const auto running = [](const TaskItem& t) { return std::holds_alternative<task_status::InProgress>(t.status); };
  std::lock_guard lock(board->mu);
  return std::any_of(board->tasks.begin(), board->tasks.end(), [&](const TaskItem& task) {
    return running(task) || std::any_of(task.children.begin(), task.children.end(), running);
  });
}

std::string format_elapsed_ago(std::int64_t seconds) { return format_age_text(std::max<std::int64_t>(seconds, 0)); }

ZELT_RECORD_CODEC_DEFINE(TaskBoardInner)

}  // namespace zelt::tasks
