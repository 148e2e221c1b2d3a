// The graph of a workflow run as a whole: built from a workflow file and checked, read from a JSON
// value, shown as status lines, its nodes counted by state, and the nodes that may be dispatched
// now. The node-level changes are workflow_nodes.hpp's. Pure apart from the gate test's file
// look-ups; any thread, on a graph its caller holds.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/tasks/workflow/workflow_dag.hpp"
#include "ai/tasks/workflow/workflow_file.hpp"
#include "base/error.hpp"

namespace zelt::tasks {

// The graph of `workflow`: its id, a waiting node for each of its nodes, no run; "工作流无节点"
// for a workflow without nodes, else the first complaint of validate_workflow_dag.
Result<WorkflowDag> build_workflow_dag(const WorkflowFile& workflow);

// The first problem of the graph, in this order: no nodes ("Workflow DAG 无节点"), a repeated id
// ("Workflow DAG 节点 id 重复"); then per node a blank id ("Workflow 节点 id 不能为空"), a blank
// agent ("节点 `{}` 缺少 agent_id"), a dependency naming no node, compared untrimmed ("节点 `{}`
// 依赖未知 id `{}`"); at last a dependency cycle ("Workflow DAG 存在循环依赖"). Tasks are not checked.
Result<void> validate_workflow_dag(const WorkflowDag& dag);

// The graph of a JSON value (object by key, array by position), unchecked; the reader's message.
Result<WorkflowDag> parse_workflow_dag_json(const nlohmann::json& value);

// The four counts of the node states: finished ("done", "skipped", "blocked"), failed, running,
// and waiting (every other status, the empty one and "pending" included).
struct WorkflowNodeCounts {
  std::size_t finished = 0;
  std::size_t failed = 0;
  std::size_t running = 0;
  std::size_t waiting = 0;
  bool operator==(const WorkflowNodeCounts&) const = default;
};
WorkflowNodeCounts count_workflow_node_states(const WorkflowDag& dag);

// "Workflow `{id}`：完成 {} · 失败 {} · 运行 {} · 待办 {}" ("dag" for an empty id), then per node
// "  {mark} {id} → {agent} ({status})" with an empty status shown as "pending".
std::vector<std::string> render_workflow_status(const WorkflowDag& dag);

// The nodes of a workflow file by id; with repeated ids the last node is kept.
using WorkflowFileNodeIndex = std::map<std::string, WorkflowFileNode, std::less<>>;
WorkflowFileNodeIndex index_workflow_file_nodes(const WorkflowFile& workflow);

// The graph's nodes that may be dispatched now, in graph order: waiting, their dependencies
// satisfied, and their gates met with `workspace` as the base of relative paths. The gates are
// the indexed file node's when it has any, else the graph node's own. The pointers point into
// `dag.nodes`.
std::vector<const WorkflowNode*> dispatchable_workflow_nodes(const WorkflowDag& dag, const WorkflowFileNodeIndex& index,
                                                             const std::optional<std::filesystem::path>& workspace);

}  // namespace zelt::tasks
