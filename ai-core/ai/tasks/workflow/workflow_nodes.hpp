// The node-level bookkeeping of a workflow run's graph: the run's nodes built from a workflow
// file's nodes, a node marked failed (its pending dependants blocked), aborted by the user or
// skipped, the cycle test of the graph validator, and the count of nodes ready to start. Nodes
// are found by id, the first in graph order when ids repeat. Everything works on the nodes in
// memory; saving the run is the caller's work. Pure apart from the gate check's file look-ups.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/workflow/workflow_dag.hpp"
#include "ai/tasks/workflow/workflow_file.hpp"

namespace zelt::tasks {

// A run node for each node of a workflow file, in order: `id`, `agent_id`, `task`, `depends_on`,
// `optional`, `retry` and `output_gates` copied; no status, no summary, no retry used.
std::vector<WorkflowNode> workflow_nodes_from_file(std::span<const WorkflowFileNode> file_nodes);

// The summary of a node whose upstream failed.
inline constexpr std::string_view kUpstreamFailedSummary = "上游节点失败，已跳过";

// Every node that depends on `failed_id`, directly or through other such nodes, and is still
// pending (status empty or "pending") becomes "blocked" with kUpstreamFailedSummary. Nodes in
// any other state are left alone and the blocking does not pass through them.
void block_workflow_dependants(std::vector<WorkflowNode>& nodes, std::string_view failed_id);

// "failed" with the first 500 characters of `error` as summary, then its pending dependants
// blocked (also when no node has the id).
void mark_workflow_node_failed(std::vector<WorkflowNode>& nodes, std::string_view id, std::string_view error);

// Failed with "用户中止: {}" and the first 200 characters of `message`.
void abort_workflow_node(std::vector<WorkflowNode>& nodes, std::string_view id, std::string_view message);

// "skipped" with the first 500 characters of `reason`; nothing for an unknown id. A skipped node
// satisfies its dependants.
void mark_workflow_node_skipped(std::vector<WorkflowNode>& nodes, std::string_view id, std::string_view reason);

// True when counting the nodes in topological order leaves some out (a dependency on an id no
// node has counts as a cycle too; the validator rejects those first). An empty graph has none.
bool workflow_dag_has_cycle(std::span<const WorkflowNode> nodes);

// Whether every gate path exists, relative ones taken from `root` (or the working folder when
// there is none). An empty list is met.
bool all_files_exist(std::span<const std::string> paths, const std::optional<std::filesystem::path>& root);

// The pending nodes whose dependencies are all "done", "skipped" or "blocked" and whose output
// gates all exist.
std::size_t count_ready_workflow_nodes(std::span<const WorkflowNode> nodes,
                                       const std::optional<std::filesystem::path>& root);

}  // namespace zelt::tasks
