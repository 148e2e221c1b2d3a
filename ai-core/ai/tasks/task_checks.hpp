// The consistency checks of a task list, run over the whole list before a created or edited task
// is saved: no loop of follow-up tasks, no loop of task-completed subscriptions, usable triggers
// and references that name tasks of the list.
#pragma once

#include <vector>

#include "ai/tasks/ai_task.hpp"
#include "base/error.hpp"

namespace zelt::tasks {

// "任务 DAG 存在环路" when the `on_success` / `on_failure` edges loop; ids naming no task are ignored.
Result<void> check_chain_cycles(const std::vector<AiTask>& tasks);
// "任务触发订阅存在环路（任务完成事件互相触发会无限执行）" when `task_completed` triggers loop.
Result<void> check_trigger_cycles(const std::vector<AiTask>& tasks);
// Both cycle checks, then each task's triggers and references in list order; the first failure.
Result<void> validate_tasks(const std::vector<AiTask>& tasks);

}  // namespace zelt::tasks
