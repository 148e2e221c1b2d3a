// A session's task board: the board's content (`TaskBoardInner`, also the form of
// `task_board.json`), the shared, lock-guarded board and the handle a session holds on it
// (`BackgroundTaskBoard`: copies share one board; `persistent` says whether saving writes the
// file). Filling it from the file and saving it is task_board_store.hpp's; changing it is
// task_board_ops.hpp's. Any thread through the board's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/task_board.hpp"
#include "base/record/record.hpp"
#include "base/time.hpp"

namespace zelt::tasks {

struct TaskBoardInner {
  std::vector<TaskItem> tasks;  // top-level tasks in insertion order
  bool active = false;          // a turn is working on the board
  // Last time the board was begun on or saved, Unix seconds.
  std::int64_t last_active_secs = 0;
  std::optional<std::string> current_conversation_id;
  bool operator==(const TaskBoardInner&) const = default;
};
// `tasks` and `active` are required, also in the array form; a missing `last_active_secs` is the
// time of reading (by the read context's clock), a missing conversation absent.
constexpr auto record_fields(record::of<TaskBoardInner>) {
  using B = TaskBoardInner;
  return record::describe<B>(
      "TaskBoardInner", record::field("tasks", &B::tasks), record::field("active", &B::active),
      record::field("last_active_secs", &B::last_active_secs,
                    record::default_with([](const record::ReadContext& c) {
                      return static_cast<std::int64_t>(base::unix_secs_at(c.now()));
                    })),
      record::field("current_conversation_id", &B::current_conversation_id, record::default_value));
}
ZELT_RECORD_CODEC_DECLARE(TaskBoardInner);

// The board behind its lock: every member of the TaskBoardInner base is guarded by mu.
struct SharedTaskBoard : TaskBoardInner {
  mutable std::mutex mu;
};

// The handle a session holds. Copies share one board; `persistent` belongs to the handle.
struct BackgroundTaskBoard {
  std::shared_ptr<SharedTaskBoard> board;
  bool persistent = false;

  SharedTaskBoard* operator->() const { return board.get(); }
  explicit operator bool() const { return board != nullptr; }
};

// The current time of `clock` in whole Unix seconds, 0 before 1970.
std::int64_t board_now_secs(const base::WallClock& clock);

// A new, empty, non-persistent board: no tasks, not active, last active now, no conversation.
BackgroundTaskBoard new_background_task_board(const base::WallClock& clock = base::system_wall_clock());

// A copy of the board's content, taken under its lock.
TaskBoardInner copy_task_board(const BackgroundTaskBoard& board);

// Queries, each under the board's lock. Any thread.
std::vector<TaskItem> snapshot_task_board(const BackgroundTaskBoard& board);
std::optional<std::string> board_conversation_id(const BackgroundTaskBoard& board);
bool board_is_active(const BackgroundTaskBoard& board);
// A top-level task or a child of one has `id` (exact bytes).
bool board_has_task(const BackgroundTaskBoard& board, std::string_view id);
// A top-level task or a child of one is InProgress.
bool has_in_progress_board_task(const BackgroundTaskBoard& board);

// The first task with `id`: top-level tasks in order, each before its children (one level).
TaskItem* find_board_task(std::vector<TaskItem>& tasks, std::string_view id);

// An age in whole units, ages below 0 counting as 0 (format_age_text of the clamped age).
std::string format_elapsed_ago(std::int64_t seconds);

}  // namespace zelt::tasks
