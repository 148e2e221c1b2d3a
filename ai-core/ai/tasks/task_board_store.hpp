// The file of the task board, `ai/tasks/task_board.json` under the data directory: one
// TaskBoardInner, pretty-printed, keys in declaration order, absent values as null. A missing,
// unreadable or invalid file reads as an empty board, with no backup copy and no warning (the
// board is a view of the sessions' work, rebuilt as they go); a save merges in the tasks of the
// other conversations from the file. There is no lock between processes: concurrent writers
// overwrite each other.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "ai/tasks/task_board_handle.hpp"
#include "base/time.hpp"

namespace zelt::tasks {

std::filesystem::path task_board_path();

// The board of the file, when it holds a valid board; read with `clock` for missing times.
std::optional<TaskBoardInner> read_task_board_file(const base::WallClock& clock = base::system_wall_clock());

// A new, non-persistent board filled from the file; a board idle for more than 7 days loses the
// entries created before the 7 days (logged at INFO, "ai.task_board") and turns inactive, without
// being written back. Never fails. Any thread.
BackgroundTaskBoard load_task_board(const base::WallClock& clock = base::system_wall_clock());

// Writes the board when the handle is persistent: the file's tasks of other conversations (and
// those without one), then the board's tasks of its current conversation; without a current
// conversation the board's tasks replace the file's. Stamps `last_active_secs`. A failure is
// logged at WARN ("保存任务面板失败: {}"), never returned. Takes the board's lock: callers must not
// hold it.
void save_task_board(const BackgroundTaskBoard& board, const base::WallClock& clock = base::system_wall_clock());

// Copies the file's statuses onto the top-level tasks of `conversation_id` (matched by id with the
// file's first top-level task of any conversation) and onto their children with a matching id.
// Called with the board's lock held, on the board's task list. A missing or invalid file changes
// nothing.
void restore_board_statuses(std::vector<TaskItem>& tasks, std::string_view conversation_id);

}  // namespace zelt::tasks
