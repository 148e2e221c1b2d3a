#include "ai/tasks/task_board_store.hpp"

#include <limits>

#include <fmt/format.h>

#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/paths.hpp"
#include "log/log.hpp"

namespace zelt::tasks {

namespace {

constexpr std::string_view kTaskBoardStoreLog = "ai.task_board";
constexpr std::int64_t kStaleSecs = 604800;  // 7 days

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) return b < 0 ? std::numeric_limits<std::int64_t>::max()
                                                       : std::numeric_limits<std::int64_t>::min();
  return out;
}

std::size_t count_entries(const std::vector<TaskItem>& tasks) {
  std::size_t n = tasks.size();
  for (const auto& task : tasks) n += task.children.size();
  return n;
}

void clean_stale(TaskBoardInner& board, std::int64_t now) {
  if (saturating_sub(now, board.last_active_secs) <= kStaleSecs) return;
  const std::int64_t cutoff = now - kStaleSecs;
  const std::size_t before = count_entries(board.tasks);
  std::erase_if(board.tasks, [&](const TaskItem& t) { return t.created_at_secs < cutoff; });
  for (auto& task : board.tasks)
    std::erase_if(task.children, [&](const TaskItem& c) { return c.created_at_secs < cutoff; });
  board.last_active_secs = now;
  board.active = false;
  if (const std::size_t removed = before - count_entries(board.tasks); removed > 0)
    log::info(kTaskBoardStoreLog, fmt::format("任务板 {} 天未活动，启动清理 {} 个陈旧条目", kStaleSecs / 86400, removed));
}

}  // namespace

std::filesystem::path task_board_path() { return base::data_path("ai/tasks/task_board.json"); }

std::optional<TaskBoardInner> read_task_board_file(const base::WallClock& clock) {
  auto bytes = base::read_file_bytes(task_board_path());
  if (!bytes || !*bytes) return std::nullopt;
  record::ReadContext context{clock};
  auto board = record::from_text<TaskBoardInner>(**bytes, context);
  if (!board) return std::nullopt;
  return std::move(*board);
}

BackgroundTaskBoard load_task_board(const base::WallClock& clock) {
  auto handle = new_background_task_board(clock);
  auto read = read_task_board_file(clock);
  if (!read) return handle;
  clean_stale(*read, board_now_secs(clock));
  static_cast<TaskBoardInner&>(*handle.board) = std::move(*read);
  return handle;
}

void save_task_board(const BackgroundTaskBoard& board, const base::WallClock& clock) {
  if (!board.persistent || !board) return;
  const auto path = task_board_path();
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  TaskBoardInner record;
  {
    std::lock_guard lock(board->mu);
    board->last_active_secs = board_now_secs(clock);
    const auto& current = board->current_conversation_id;
    if (current && !current->empty()) {
      if (auto file = read_task_board_file(clock)) {
        for (auto& task : file->tasks)
          if (task.conversation_id != current) record.tasks.push_back(std::move(task));
      }
      for (const auto& task : board->tasks)
        if (task.conversation_id == current) record.tasks.push_back(task);
    } else {
      record.tasks = board->tasks;
    }
    record.active = board->active;
    record.last_active_secs = board->last_active_secs;
    record.current_conversation_id = board->current_conversation_id;
  }
  // Written through a temporary file so that a crash mid-write leaves the previous board, not a
  // torn one that would read as empty.
  if (auto written = base::atomic_write_str(path, record::to_text_pretty(record)); !written)
    log::warn(kTaskBoardStoreLog, fmt::format("保存任务面板失败: {}", written.error().message));
}

void restore_board_statuses(std::vector<TaskItem>& tasks, std::string_view conversation_id) {
  const auto file = read_task_board_file();
  if (!file || file->tasks.empty()) return;
  for (auto& task : tasks) {
    if (task.conversation_id != conversation_id) continue;
    const TaskItem* stored = nullptr;
    for (const auto& f : file->tasks)
      if (f.id == task.id) {
        stored = &f;
        break;
      }
    if (stored == nullptr) continue;
    task.status = stored->status;
    for (auto& child : task.children)
      for (const auto& sc : stored->children)
        if (sc.id == child.id) {
          child.status = sc.status;
          break;
        }
  }
}

}  // namespace zelt::tasks
