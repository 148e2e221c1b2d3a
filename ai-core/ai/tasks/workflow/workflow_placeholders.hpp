// Filling the placeholders of a workflow's texts (node tasks, gate paths, the description) with
// the values of a run: {date}, {time}, {datetime}, {run_id}, {workflow_id}, {workspace}, {cwd}
// (the workspace too) and {node_id}. Matched case-sensitively and replaced one after the other in
// that order, each in the result of the one before (so a {workspace} that a workflow id brings
// in is filled as well). Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/tasks/workflow/workflow_dag.hpp"
#include "ai/tasks/workflow/workflow_file.hpp"
#include "ai/tasks/workflow/workflow_run_vars.hpp"

namespace zelt::tasks {

// `text` with the placeholders filled; {node_id} only when `node_id` is given, else left as is.
std::string substitute_workflow_placeholders(std::string_view text, const WorkflowRunVars& vars,
                                             std::optional<std::string_view> node_id);

// The description without a node, then each node's task and gate paths with its id. Ids, agents
// and dependencies stay.
void apply_placeholders_to_workflow(WorkflowFile& workflow, const WorkflowRunVars& vars);

// Each node's task and gate paths, with its id.
void apply_placeholders_to_dag(WorkflowDag& dag, const WorkflowRunVars& vars);

}  // namespace zelt::tasks
