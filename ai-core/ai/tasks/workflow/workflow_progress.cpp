#include "ai/tasks/workflow/workflow_progress.hpp"

#include <algorithm>

namespace zelt::tasks {

bool workflow_dag_is_finished(const WorkflowDag& dag) {
  return std::ranges::all_of(dag.nodes, [](const WorkflowNode& node) {
    return std::ranges::find(kTerminalNodeStatuses, node.status) != std::end(kTerminalNodeStatuses);
  });
}

}  // namespace zelt::tasks
