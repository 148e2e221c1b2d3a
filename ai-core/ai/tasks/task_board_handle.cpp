#include "ai/tasks/task_board_handle.hpp"

#include <fmt/format.h>

namespace zelt::tasks {

std::shared_ptr<TaskBoardHandle> new_task_board_handle(const base::WallClock& clock) {
  auto board = std::make_shared<TaskBoardHandle>();
  board->stamped_at = static_cast<std::int64_t>(base::unix_secs_at(clock()));
  return board;
}

std::vector<TaskItem> snapshot_task_board(const TaskBoardHandle& board) {
  std::lock_guard lock(board.mu);
  return board.tasks;
}

std::optional<std::string> board_current_conversation_id(const TaskBoardHandle& board) {
  std::lock_guard lock(board.mu);
  return board.current_conversation_id;
}

bool board_is_active(const TaskBoardHandle& board) {
  std::lock_guard lock(board.mu);
  return board.active;
}

std::string format_elapsed_ago(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds < 60) return fmt::format("{} 秒前", seconds);
  if (seconds < 3600) return fmt::format("{} 分钟前", seconds / 60);
  if (seconds < 86400) return fmt::format("{} 小时前", seconds / 3600);
  return fmt::format("{} 天前", seconds / 86400);
}

}  // namespace zelt::tasks
