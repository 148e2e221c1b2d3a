#include "ai/tasks/workflow/workflow_graph.hpp"

#include <set>
#include <span>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/tasks/workflow/workflow_nodes.hpp"
#include "ai/tasks/workflow/workflow_progress.hpp"
#include "base/utf8.hpp"

namespace zelt::tasks {

namespace {

std::string_view state_mark(std::string_view status) {
  if (status == "running") return "⏳";
  if (status == "done") return "✅";
  if (status == "failed") return "❌";
  if (status == "skipped") return "⏭";
  if (status == "blocked") return "🚫";
  return "⏸";
}

}  // namespace

Result<WorkflowDag> build_workflow_dag(const WorkflowFile& workflow) {
  if (workflow.nodes.empty()) return std::unexpected(Error("工作流无节点"));
  WorkflowDag dag{workflow.id, workflow_nodes_from_file(workflow.nodes), ""};
  ZELT_TRY(validate_workflow_dag(dag));
  return dag;
}

Result<void> validate_workflow_dag(const WorkflowDag& dag) {
  if (dag.nodes.empty()) return std::unexpected(Error("Workflow DAG 无节点"));
  std::set<std::string_view> ids;
  for (const auto& node : dag.nodes) ids.insert(node.id);
  if (ids.size() < dag.nodes.size()) return std::unexpected(Error("Workflow DAG 节点 id 重复"));
  for (const auto& node : dag.nodes) {
    if (base::trim_unicode_space(node.id).empty()) return std::unexpected(Error("Workflow 节点 id 不能为空"));
    if (base::trim_unicode_space(node.agent_id).empty())
      return std::unexpected(Error(fmt::format("节点 `{}` 缺少 agent_id", node.id)));
    for (const auto& dep : node.depends_on)
      if (!ids.contains(dep)) return std::unexpected(Error(fmt::format("节点 `{}` 依赖未知 id `{}`", node.id, dep)));
  }
  if (workflow_dag_has_cycle(dag.nodes)) return std::unexpected(Error("Workflow DAG 存在循环依赖"));
  return {};
}

Result<WorkflowDag> parse_workflow_dag_json(const nlohmann::json& value) { return workflow_dag_from_value(value); }

WorkflowNodeCounts count_workflow_node_states(const WorkflowDag& dag) {
  WorkflowNodeCounts counts;
  for (const auto& node : dag.nodes) {
    if (workflow_status_settled(node.status))
      ++counts.finished;
    else if (node.status == "failed")
      ++counts.failed;
    else if (node.status == "running")
      ++counts.running;
    else
      ++counts.waiting;
  }
  return counts;
}

std::vector<std::string> render_workflow_status(const WorkflowDag& dag) {
  const WorkflowNodeCounts counts = count_workflow_node_states(dag);
  std::vector<std::string> lines;
  lines.reserve(dag.nodes.size() + 1);
  lines.push_back(fmt::format("Workflow `{}`：完成 {} · 失败 {} · 运行 {} · 待办 {}", dag.id.empty() ? "dag" : dag.id,
                              counts.finished, counts.failed, counts.running, counts.waiting));
  for (const auto& node : dag.nodes)
    lines.push_back(fmt::format("  {} {} → {} ({})", state_mark(node.status), node.id, node.agent_id,
                                node.status.empty() ? "pending" : node.status));
  return lines;
}

WorkflowFileNodeIndex index_workflow_file_nodes(const WorkflowFile& workflow) {
  WorkflowFileNodeIndex index;
  index_workflow_nodes(workflow.nodes, index);
  return index;
}

std::vector<const WorkflowNode*> dispatchable_workflow_nodes(const WorkflowDag& dag, const WorkflowFileNodeIndex& index,
                                                             const std::optional<std::filesystem::path>& workspace) {
  std::vector<const WorkflowNode*> out;
  for (const WorkflowNode* node : ready_workflow_nodes(dag.nodes)) {
    const auto entry = index.find(node->id);
    const auto& gates =
        entry != index.end() && !entry->second.output_gates.empty() ? entry->second.output_gates : node->output_gates;
    if (all_files_exist(gates, workspace)) out.push_back(node);
  }
  return out;
}

}  // namespace zelt::tasks
