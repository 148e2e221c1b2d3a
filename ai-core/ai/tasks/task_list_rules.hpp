// Pruning rules of the task board and the automation drafts, applied in place, keeping the order
// of what stays.
#pragma once

#include <string_view>
#include <vector>

#include "ai/tasks/task_board.hpp"

namespace zelt::tasks {

// Removes the tasks of `conversation_id` together with every task that has no conversation (its
// `conversation_id` absent or empty).
void drop_conversation_tasks(std::vector<TaskItem>& tasks, std::string_view conversation_id);

// Removes every draft whose `id` equals `id` (the automation draft store prunes finished drafts).
template <class Draft>
void drop_automation_draft(std::vector<Draft>& drafts, std::string_view id) {
  std::erase_if(drafts, [&](const Draft& draft) { return draft.id == id; });
}

}  // namespace zelt::tasks
