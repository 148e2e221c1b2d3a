// The plan and task-board update tool (`update_workflow`, and its two internal names
// `report_execution_plan` and `report_task_progress`): it changes nothing itself, it checks the
// arguments and answers with the marker text that the tool batch hands to the session's plan
// and task-board code. Pure; any thread.
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace zelt::tools::builtin {

// "__EXECUTION_PLAN__\n{action}\n{step_id}\n{detail}\n{force=true or empty}\n".
std::expected<std::string, std::string> report_execution_plan(const nlohmann::json& arguments);

// "__TASK_BOARD__\n{action}\n{task_id}\n{title}\n{parent_id}\n{detail}\n{agent_id}" (no final
// line feed).
std::expected<std::string, std::string> report_task_progress(const nlohmann::json& arguments);

// `mode` "plan" or "task" (exact) chooses one of the two above.
std::expected<std::string, std::string> update_workflow(const nlohmann::json& arguments);

}  // namespace zelt::tools::builtin
