// Two small reads of workflow records for the workflow tool, the workflow engine and the
// delegation driver: the nodes of a workflow file by id, and whether a run has nothing left to
// do. Pure; any thread.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/workflow/workflow_dag.hpp"

namespace zelt::tasks {

// A workflow node record of any form (the file's nodes, the running graph's nodes): it has an id.
template <typename Node>
concept IdentifiedNode = requires(const Node& node) {
  { node.id } -> std::convertible_to<std::string>;
};

// Inserts a copy of every node of `nodes` into `index` under its id, in list order: a node whose
// id is already there replaces the stored one, so with duplicate ids the last node wins. Nodes of
// `index` under other ids stay. `Index` is a map from text to `Node` (std::map, unordered_map).
template <IdentifiedNode Node, typename Index>
void index_workflow_nodes(const std::vector<Node>& nodes, Index& index) {
  for (const Node& node : nodes) index.insert_or_assign(std::string(node.id), node);
}

// The statuses after which a node does nothing more; compared exactly, case included.
inline constexpr std::string_view kTerminalNodeStatuses[] = {"done", "failed", "skipped", "blocked"};

// True when every node's status is terminal (a graph without nodes is finished, and so is one
// where every node was skipped or blocked although nothing ran); false at the first other status.
bool workflow_dag_is_finished(const WorkflowDag& dag);

}  // namespace zelt::tasks
