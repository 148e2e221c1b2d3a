#include "ai/tasks/workflow/workflow_nodes.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "base/text_truncate.hpp"

namespace zelt::tasks {

namespace {

constexpr std::size_t kSummaryChars = 500;
constexpr std::size_t kAbortMessageChars = 200;

bool is_pending(const WorkflowNode& node) { return node.status.empty() || node.status == "pending"; }

WorkflowNode* find_node(std::vector<WorkflowNode>& nodes, std::string_view id) {
  auto it = std::find_if(nodes.begin(), nodes.end(), [&](const WorkflowNode& n) { return n.id == id; });
  return it == nodes.end() ? nullptr : &*it;
}

const WorkflowNode* find_node(std::span<const WorkflowNode> nodes, std::string_view id) {
  auto it = std::find_if(nodes.begin(), nodes.end(), [&](const WorkflowNode& n) { return n.id == id; });
  return it == nodes.end() ? nullptr : &*it;
}

bool depends_on(const WorkflowNode& node, std::string_view id) {
  return std::find(node.depends_on.begin(), node.depends_on.end(), id) != node.depends_on.end();
}

}  // namespace

void block_workflow_dependants(std::vector<WorkflowNode>& nodes, std::string_view failed_id) {
  std::vector<std::string> upstream{std::string(failed_id)};
  while (!upstream.empty()) {
    const auto id = std::move(upstream.back());
    upstream.pop_back();
    for (auto& node : nodes) {
      if (!is_pending(node) || !depends_on(node, id)) continue;
      node.status = "blocked";
      node.result_summary = std::string(kUpstreamFailedSummary);
      upstream.push_back(node.id);
    }
  }
}

void mark_workflow_node_failed(std::vector<WorkflowNode>& nodes, std::string_view id, std::string_view error) {
  if (auto* node = find_node(nodes, id)) {
    node->status = "failed";
    node->result_summary = std::string(base::prefix_chars(error, kSummaryChars));
  }
  block_workflow_dependants(nodes, id);
}

void abort_workflow_node(std::vector<WorkflowNode>& nodes, std::string_view id, std::string_view message) {
  mark_workflow_node_failed(nodes, id, "用户中止: " + std::string(base::prefix_chars(message, kAbortMessageChars)));
}

void mark_workflow_node_skipped(std::vector<WorkflowNode>& nodes, std::string_view id, std::string_view reason) {
  auto* node = find_node(nodes, id);
  if (!node) return;
  node->status = "skipped";
  node->result_summary = std::string(base::prefix_chars(reason, kSummaryChars));
}

bool workflow_dag_has_cycle(std::span<const WorkflowNode> nodes) {
  std::map<std::string, std::size_t, std::less<>> in_degree;
  for (const auto& node : nodes)
    in_degree[node.id] = std::set<std::string_view>(node.depends_on.begin(), node.depends_on.end()).size();
  std::vector<std::string> stack;
  for (const auto& [id, degree] : in_degree)
    if (degree == 0) stack.push_back(id);
  std::size_t ordered = 0;
  while (!stack.empty()) {
    const auto id = std::move(stack.back());
    stack.pop_back();
    ++ordered;
    for (const auto& node : nodes) {
      if (!depends_on(node, id)) continue;
      auto& degree = in_degree[node.id];
      const auto before = degree;
      if (degree > 0) --degree;
      if (before <= 1) stack.push_back(node.id);
    }
  }
  return ordered != nodes.size();
}

bool all_files_exist(std::span<const std::string> paths, const std::optional<std::filesystem::path>& root) {
  return std::all_of(paths.begin(), paths.end(), [&](const std::string& gate) {
    std::filesystem::path path(gate);
    if (path.is_relative() && root) path = *root / path;
    std::error_code error;
    return std::filesystem::exists(path, error);
  });
}

std::size_t count_ready_workflow_nodes(std::span<const WorkflowNode> nodes,
                                       const std::optional<std::filesystem::path>& root) {
  std::size_t ready = 0;
  for (const auto& node : nodes) {
    if (!is_pending(node)) continue;
    const bool deps_met = std::all_of(node.depends_on.begin(), node.depends_on.end(), [&](const std::string& dep) {
      const auto* upstream = find_node(nodes, dep);
      return upstream &&
             (upstream->status == "done" || upstream->status == "skipped" || upstream->status == "blocked");
    });
    if (deps_met && all_files_exist(node.output_gates, root)) ++ready;
  }
  return ready;
}

std::vector<WorkflowNode> workflow_nodes_from_file(std::span<const WorkflowFileNode> file_nodes) {
  std::vector<WorkflowNode> nodes;
  nodes.reserve(file_nodes.size());
  for (const WorkflowFileNode& f : file_nodes) {
    WorkflowNode node;
    node.id = f.id;
    node.agent_id = f.agent_id;
    node.task = f.task;
    node.depends_on = f.depends_on;
    node.optional = f.optional;
    node.retry = f.retry;
    node.output_gates = f.output_gates;
    nodes.push_back(std::move(node));
  }
  return nodes;
}

}  // namespace zelt::tasks
