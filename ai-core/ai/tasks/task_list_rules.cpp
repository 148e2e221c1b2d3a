#include "ai/tasks/task_list_rules.hpp"

namespace zelt::tasks {

void drop_conversation_tasks(std::vector<TaskItem>& tasks, std::string_view conversation_id) {
  std::erase_if(tasks, [&](const TaskItem& task) {
    return !task.conversation_id || task.conversation_id->empty() || *task.conversation_id == conversation_id;
  });
}

}  // namespace zelt::tasks
