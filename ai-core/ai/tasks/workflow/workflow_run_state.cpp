#include "ai/tasks/workflow/workflow_run_state.hpp"

namespace zelt::tasks {

Result<WorkflowRunState> workflow_run_state_from_json(std::string_view text) {
  return record::from_text<WorkflowRunState>(text);
}

std::string workflow_run_state_to_json(const WorkflowRunState& state) { return record::to_text_pretty(state); }

}  // namespace zelt::tasks
