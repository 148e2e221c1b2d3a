// The dry run of a workflow: what a run would do now (its graph, the nodes that would be
// delegated, the placeholders on offer), as a report text. Nothing is saved and nothing started.
// Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "ai/tasks/workflow/workflow_dag.hpp"
#include "ai/tasks/workflow/workflow_file.hpp"
#include "base/error.hpp"
#include "base/time.hpp"

namespace zelt::tasks {

// The report of a run of `workflow` with the run id "dry-run" at `clock`'s time: placeholders
// filled, the graph built (its error is the dry run's), the states of `supplied` taken over node
// by node when it is a graph of the same workflow, then the header, the description, the status
// lines, the count and list of the dispatchable nodes (gates based at `workspace`) and the line
// of placeholders; lines joined by "\n", no final line break.
Result<std::string> dry_run_workflow(const WorkflowFile& workflow, const std::optional<std::filesystem::path>& workspace,
                                     const std::optional<WorkflowDag>& supplied,
                                     const base::WallClock& clock = base::system_wall_clock());

}  // namespace zelt::tasks
