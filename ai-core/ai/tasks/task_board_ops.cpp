#include "ai/tasks/task_board_ops.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ai/tasks/task_board_store.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::tasks {

namespace {

constexpr std::string_view kTaskBoardOpsLog = "ai.task_board";
constexpr std::size_t kMaxChildren = 50;

template <class S>
bool is(const TaskStatus& status) {
  return std::holds_alternative<S>(status);
}

bool is_finished(const TaskStatus& s) {
  return is<task_status::Completed>(s) || is<task_status::Failed>(s) || is<task_status::Blocked>(s);
}

bool is_open(const TaskStatus& s) {
  return is<task_status::Pending>(s) || is<task_status::InProgress>(s) || is<task_status::Unconfirmed>(s);
}

// Lets `change` alter the first task with `id`; saves when one matched.
template <class Change>
void change_task(const BackgroundTaskBoard& board, std::string_view id, const base::WallClock& clock,
                 Change&& change) {
  {
    std::lock_guard lock(board->mu);
    TaskItem* task = find_board_task(board->tasks, id);
    if (task == nullptr) return;
    change(*task);
  }
  save_task_board(board, clock);
}

// Sets `status` on the first task with `id` (and lets `also` change it further).
template <class Also>
void set_status(const BackgroundTaskBoard& board, std::string_view id, TaskStatus status,
                const base::WallClock& clock, Also&& also) {
  change_task(board, id, clock, [&](TaskItem& task) {
    task.status = std::move(status);
    also(task);
  });
}

void set_status(const BackgroundTaskBoard& board, std::string_view id, TaskStatus status,
                const base::WallClock& clock) {
  set_status(board, id, std::move(status), clock, [](TaskItem&) {});
}

void obsolete_with_children(TaskItem& task) {
  task.status = task_status::Obsolete{};
  for (auto& child : task.children) obsolete_with_children(child);
}

}  // namespace

void add_board_task(const BackgroundTaskBoard& board, std::string_view id, std::string_view title,
                    std::string_view conversation_id, const base::WallClock& clock) {
  {
    std::lock_guard lock(board->mu);
    auto& tasks = board->tasks;
    if (std::any_of(tasks.begin(), tasks.end(), [&](const TaskItem& t) { return t.id == id; })) return;
    auto item = new_task_board_item(id, title, clock);
    item.conversation_id = std::string(conversation_id);
    tasks.push_back(std::move(item));
  }
  save_task_board(board, clock);
}

void switch_board_conversation(const BackgroundTaskBoard& board, std::string_view title, std::string_view id,
                               std::string_view conversation_id, const base::WallClock& clock) {
  {
    std::lock_guard lock(board->mu);
    auto& tasks = board->tasks;
    restore_board_statuses(tasks, conversation_id);
    if (const auto& old = board->current_conversation_id; old && *old != conversation_id) {
      std::size_t archived = 0;
      for (auto& task : tasks) {
        if (task.conversation_id == conversation_id) continue;
        obsolete_with_children(task);
        ++archived;
      }
      if (archived > 0)
        log::info(kTaskBoardOpsLog, fmt::format("对话切换 {}→{}，归档 {} 个旧任务", *old, conversation_id, archived));
    }
    board->current_conversation_id = std::string(conversation_id);
    board->active = true;
    board->last_active_secs = board_now_secs(clock);
    if (std::none_of(tasks.begin(), tasks.end(), [&](const TaskItem& t) { return t.id == id; })) {
      auto item = new_task_board_item(id, title, clock);
      item.conversation_id = std::string(conversation_id);
      tasks.push_back(std::move(item));
    }
  }
  save_task_board(board, clock);
}

void set_board_conversation(const BackgroundTaskBoard& board, std::string_view conversation_id,
                            const base::WallClock& clock) {
  {
    std::lock_guard lock(board->mu);
    if (board->current_conversation_id == conversation_id) return;
    restore_board_statuses(board->tasks, conversation_id);
    board->current_conversation_id = std::string(conversation_id);
  }
  save_task_board(board, clock);
}

void start_board_task(const BackgroundTaskBoard& board, std::string_view id, const base::WallClock& clock) {
  set_status(board, id, task_status::InProgress{}, clock);
}

void set_board_task_result(const BackgroundTaskBoard& board, std::string_view id, std::string_view result,
                           const base::WallClock& clock) {
  set_status(board, id, task_status::Completed{}, clock, [&](TaskItem& t) { t.detail = std::string(result); });
}

void set_board_task_detail(const BackgroundTaskBoard& board, std::string_view id, std::string_view detail,
                           const base::WallClock& clock) {
  change_task(board, id, clock, [&](TaskItem& task) { task.detail = std::string(detail); });
}

void apply_board_task_update(const BackgroundTaskBoard& board, std::string_view id, std::string_view reason,
                             const base::WallClock& clock) {
  set_status(board, id, task_status::Failed{std::string(reason)}, clock);
}

void block_board_task(const BackgroundTaskBoard& board, std::string_view id, std::string_view reason,
                      const base::WallClock& clock) {
  const std::string_view trimmed = base::trim_unicode_space(reason);
  set_status(board, id, task_status::Blocked{std::string(trimmed.empty() ? kDefaultBlockReason : trimmed)}, clock);
}

void obsolete_board_task(const BackgroundTaskBoard& board, std::string_view id, const base::WallClock& clock) {
  set_status(board, id, task_status::Obsolete{}, clock);
}

void sync_background_task_board(const BackgroundTaskBoard& board, std::string_view parent_id,
                                std::string_view child_id, std::string_view title,
                                const std::optional<std::string_view>& assignee, const base::WallClock& clock) {
  {
    std::lock_guard lock(board->mu);
    auto item = new_task_board_item(child_id, title, clock);
    if (assignee) item.assigned_to = std::string(*assignee);
    item.status = task_status::InProgress{};
    item.conversation_id = board->current_conversation_id;
    auto& tasks = board->tasks;
    auto parent = std::find_if(tasks.begin(), tasks.end(), [&](const TaskItem& t) {
      return t.id == parent_id && t.conversation_id == board->current_conversation_id;
    });
    if (parent == tasks.end())
      parent = std::find_if(tasks.begin(), tasks.end(), [&](const TaskItem& t) { return t.id == parent_id; });
    if (parent == tasks.end()) {
      log::info(kTaskBoardOpsLog, fmt::format("忽略无父任务的子任务 `{}`（parent=`{}` 不存在）", child_id, parent_id));
      return;
    }
    auto& children = parent->children;
    auto existing =
        std::find_if(children.begin(), children.end(), [&](const TaskItem& c) { return c.id == child_id; });
    if (existing != children.end()) {
      existing->title = std::string(title);
      existing->status = task_status::InProgress{};
    } else {
      if (children.size() >= kMaxChildren) children.erase(children.begin());
      children.push_back(std::move(item));
    }
  }
  save_task_board(board, clock);
}

void complete_board_tasks_by_title(const BackgroundTaskBoard& board, std::string_view text, std::string_view result,
                                   const base::WallClock& clock) {
  const std::string_view needle = base::trim_unicode_space(text);
  if (needle.empty()) return;
  bool matched = false;
  {
    std::lock_guard lock(board->mu);
    for (auto& task : board->tasks)
      for (auto& child : task.children) {
        const std::string_view title = child.title;
        if (title.find(needle) == std::string_view::npos && needle.find(title) == std::string_view::npos) continue;
        child.status = task_status::Completed{};
        if (!result.empty()) child.detail = std::string(result);
        matched = true;
      }
  }
  if (matched) save_task_board(board, clock);
}

void clear_completed_board_tasks(const BackgroundTaskBoard& board, const base::WallClock& clock) {
  {
    std::lock_guard lock(board->mu);
    for (auto& task : board->tasks)
      std::erase_if(task.children, [](const TaskItem& c) { return is_finished(c.status); });
    std::erase_if(board->tasks, [](const TaskItem& t) { return t.children.empty(); });
  }
  save_task_board(board, clock);
}

void remove_board_tasks(const BackgroundTaskBoard& board, std::string_view conversation_id,
                        const base::WallClock& clock) {
  {
    std::lock_guard lock(board->mu);
    std::erase_if(board->tasks, [&](const TaskItem& t) {
      return !t.conversation_id || t.conversation_id->empty() || *t.conversation_id == conversation_id;
    });
    board->active = false;
  }
  save_task_board(board, clock);
}

void archive_turn_board_tasks(const BackgroundTaskBoard& board, std::string_view conversation_id,
                              const base::WallClock& clock) {
  std::size_t archived = 0;
  {
    std::lock_guard lock(board->mu);
    for (auto& task : board->tasks) {
      if (task.id != kChatTurnTaskId || task.conversation_id != conversation_id) continue;
      for (auto& child : task.children)
        if (is_open(child.status)) {
          child.status = task_status::Obsolete{};
          ++archived;
        }
      if (!is<task_status::Pending>(task.status) && !is<task_status::InProgress>(task.status))
        task.status = task_status::Pending{};
      task.detail.clear();
      task.collapsed = false;
    }
  }
  if (archived > 0)
    log::info(kTaskBoardOpsLog, fmt::format("新用户回合：归档上一轮 {} 个未结项子任务（不再注入为待办）", archived));
  save_task_board(board, clock);
}

std::size_t close_turn_board_tasks(const BackgroundTaskBoard& board, const base::WallClock& clock) {
  std::size_t marked = 0;
  {
    std::lock_guard lock(board->mu);
    board->active = false;
    const auto mark = [&](TaskItem& t) {
      if (!is<task_status::InProgress>(t.status)) return;
      t.status = task_status::Unconfirmed{};
      ++marked;
    };
    for (auto& task : board->tasks) {
      mark(task);
      for (auto& child : task.children) mark(child);
    }
    if (marked > 0)
      log::info(kTaskBoardOpsLog, fmt::format("收尾：{} 个任务仍在进行中、本轮未获结论 ⇒ 标为「未确认」", marked));
  }
  save_task_board(board, clock);
  return marked;
}

}  // namespace zelt::tasks
