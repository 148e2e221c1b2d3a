// The saved state of one workflow run (`<workflow_id>_<run_id>.json` in the run folder): the run's
// graph with each node's state, the retries counted per node and when the run started. Written
// whole, indented by two spaces, every key present; `node_retries` in byte order of the node ids.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "ai/tasks/workflow/workflow_dag.hpp"
#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::tasks {

// A short array's error counts the elements given.
struct WorkflowRunState {
  std::string run_id;
  std::string workflow_id;
  WorkflowDag dag;
  std::map<std::string, std::uint32_t> node_retries;  // node id → retries used; a repeated id keeps the later
  std::int64_t started_at_secs = 0;
  bool operator==(const WorkflowRunState&) const = default;
};
constexpr auto record_fields(record::of<WorkflowRunState>) {
  using S = WorkflowRunState;
  return record::describe<S>("WorkflowRunState", record::field("run_id", &S::run_id),
                             record::field("workflow_id", &S::workflow_id), record::field("dag", &S::dag),
                             record::field("node_retries", &S::node_retries, record::default_value),
                             record::field("started_at_secs", &S::started_at_secs))
      .with(record::LengthCount::elements_read);
}

// The whole text of a run file; only white space may follow the record.
Result<WorkflowRunState> workflow_run_state_from_json(std::string_view text);

// The text of a run file.
std::string workflow_run_state_to_json(const WorkflowRunState& state);

}  // namespace zelt::tasks
