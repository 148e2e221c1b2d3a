// The graph of a running workflow: nodes, each a task for one agent that may wait for other
// nodes. The workflow runtime builds it from a workflow file, checks it, runs it and records
// each node's state and result; a session keeps the graph of its active workflow in its state.
// These records only carry the data: an empty graph reads, and is refused by the runtime.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::tasks {

struct WorkflowNode {
  std::string id;  // unique within the graph
  std::string agent_id;
  std::string task;
  std::vector<std::string> depends_on;  // ids of the nodes that must finish first
  // As the runtime records it: "running", "done", "failed", "skipped", "blocked"; empty is
  // shown as "pending".
  std::string status;
  std::string result_summary;
  bool optional = false;
  std::uint32_t retry = 0;       // how often a failed node is tried again
  std::uint32_t retry_used = 0;  // how many of those retries were used
  std::vector<std::string> output_gates;
  bool operator==(const WorkflowNode&) const = default;
};
constexpr auto record_fields(record::of<WorkflowNode>) {
  using N = WorkflowNode;
  return record::describe<N>(
      "WorkflowNode", record::field("id", &N::id), record::field("agent_id", &N::agent_id),
      record::field("task", &N::task), record::field("depends_on", &N::depends_on, record::default_value),
      record::field("status", &N::status, record::default_value),
      record::field("result_summary", &N::result_summary, record::default_value),
      record::field("optional", &N::optional, record::default_value),
      record::field("retry", &N::retry, record::default_value),
      record::field("retry_used", &N::retry_used, record::default_value),
      record::field("output_gates", &N::output_gates, record::default_value));
}
ZELT_RECORD_CODEC_DECLARE(WorkflowNode);

struct WorkflowDag {
  std::string id;
  std::vector<WorkflowNode> nodes;  // in their stored order
  std::string run_id;               // the run the graph belongs to
  bool operator==(const WorkflowDag&) const = default;
};
constexpr auto record_fields(record::of<WorkflowDag>) {
  using D = WorkflowDag;
  return record::describe<D>("WorkflowDag", record::field("id", &D::id), record::field("nodes", &D::nodes),
                             record::field("run_id", &D::run_id, record::default_value));
}
ZELT_RECORD_CODEC_DECLARE(WorkflowDag);

// An object is read by key, an array by position; any other value is refused with
// "invalid type: …, expected struct WorkflowDag" (or WorkflowNode).
Result<WorkflowDag> workflow_dag_from_value(const nlohmann::json& value);
Result<WorkflowNode> workflow_node_from_value(const nlohmann::json& value);

// Field positions (0-based) of a key, or the number of fields for any other key.
std::size_t workflow_dag_field_from_str(std::string_view key);
std::size_t workflow_node_field_from_str(std::string_view key);

}  // namespace zelt::tasks
