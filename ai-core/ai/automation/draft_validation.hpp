// The checks a draft passes before it is applied (and when it is made): each failed rule adds one
// issue with its level, code, field and Chinese message; `Error` issues block applying, the others
// inform. The checks read the configuration (agents, notification channels) and the workflow
// folder, and change nothing. Any thread.
#pragma once

#include <string_view>
#include <vector>

#include "ai/tasks/automation/automation_draft.hpp"
#include "ai/tasks/new_task_spec.hpp"
#include "ai/tasks/task_schedule.hpp"
#include "ai/tasks/task_schedule_checks.hpp"
#include "ai/tasks/workflow/workflow_file.hpp"

namespace zelt::config {
struct AiConfig;
}

namespace zelt::automation {

// Whether `agent_id`, trimmed, is "reviewer", a built-in agent of the configured prompt language
// or a custom agent (exact comparison).
bool is_known_agent(const config::AiConfig& config, std::string_view agent_id);

// The schedule checks live with the tasks, which refuse a bad schedule on every road.
using tasks::validate_task_schedule;

// The issues of a task definition, in the order of the rules.
std::vector<tasks::ValidationIssue> validate_task_spec(const config::AiConfig& config, const tasks::NewTaskSpec& task);

// The issues of a workflow definition, in the order of the rules.
std::vector<tasks::ValidationIssue> validate_workflow_file(const config::AiConfig& config,
                                                           const tasks::WorkflowFile& workflow);

}  // namespace zelt::automation
