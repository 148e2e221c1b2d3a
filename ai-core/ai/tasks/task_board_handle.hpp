// A session's handle on the task board: the board's entries, whether the board is in use and the
// conversation it is bound to, behind the board's lock and shared with the threads that update
// it. Filling it from the board file is the board store's; the session reads it through the
// snapshots below.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ai/tasks/task_board.hpp"
#include "base/time.hpp"

namespace zelt::tasks {

struct TaskBoardHandle {
  // When the handle was made, Unix seconds (0 before 1970).
  std::int64_t stamped_at = 0;

  mutable std::mutex mu;
  std::vector<TaskItem> tasks;                         // guarded by mu
  bool active = false;                                 // guarded by mu
  std::optional<std::string> current_conversation_id;  // guarded by mu
};

// A new, empty handle stamped with the time of `clock`.
std::shared_ptr<TaskBoardHandle> new_task_board_handle(const base::WallClock& clock = base::system_wall_clock());

// Copies taken under the board's lock. Any thread.
std::vector<TaskItem> snapshot_task_board(const TaskBoardHandle& board);
std::optional<std::string> board_current_conversation_id(const TaskBoardHandle& board);
bool board_is_active(const TaskBoardHandle& board);

// An age in whole units: "{n} 秒前" below 60 s, "{n} 分钟前" below an hour, "{n} 小时前" below a day,
// else "{n} 天前". A negative age counts as 0.
std::string format_elapsed_ago(std::int64_t seconds);

}  // namespace zelt::tasks
