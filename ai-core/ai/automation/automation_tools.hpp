// The model's read-only automation tools: `automation_list` (every stored task and every workflow
// file with a schedule) and `automation_status` (one task, or a workflow file without a task).
// Both sync the scheduled-workflow tasks first (saving the store when that changed it) and change
// nothing else. Bodies run on the tool call's thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace zelt::automation {

// The listing text; never fails.
std::string automation_list_text();

// The status text of the task with `task_id`, else of the workflow `workflow_id`'s task, else of
// that workflow file. "请提供 task_id 或 workflow_id" when both are empty, "未找到匹配的自动化任务"
// when nothing matches.
Result<std::string> automation_status_text(std::string_view task_id, std::string_view workflow_id);

// Registers both bodies on the dispatcher's road. Start-up, once.
void register_automation_tool_bodies();

}  // namespace zelt::automation
