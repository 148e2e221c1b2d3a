#include "ai/tasks/workflow/workflow_nodes.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::tasks {

namespace {

constexpr std::size_t kSummaryChars = 500;
constexpr std::size_t kAbortMessageChars = 200;
constexpr std::size_t kOptionalNoteChars = 200;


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

bool workflow_node_waiting(const WorkflowNode& node) { return node.status.empty() || node.status == "pending"; }

void block_workflow_dependants(std::vector<WorkflowNode>& nodes, std::string_view failed_id) {
  std::vector<std::string> upstream{std::string(failed_id)};
  while (!upstream.empty()) {
    const auto id = std::move(upstream.back());
    upstream.pop_back();
    for (auto& node : nodes) {
      if (!workflow_node_waiting(node) || !depends_on(node, id)) continue;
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

void mark_workflow_node_done(std::vector<WorkflowNode>& nodes, std::string_view id, std::string_view output) {
  if (auto* node = find_node(nodes, id)) {
    node->status = "done";
    node->result_summary = std::string(base::prefix_chars(output, kSummaryChars));
  }
  recompute_blocked_nodes(nodes);
}

WorkflowFailureOutcome handle_workflow_node_failure(std::vector<WorkflowNode>& nodes, std::string_view id,
                                                    std::string_view output) {
  auto* node = find_node(nodes, id);
  if (!node) return {};
  if (node->retry_used < node->retry) {
    ++node->retry_used;
    node->status.clear();
    node->result_summary = std::string(base::prefix_chars(output, kSummaryChars));
    return {WorkflowFailureKind::Retry, node->retry_used, node->retry};
  }
  const WorkflowFailureOutcome settled{node->optional ? WorkflowFailureKind::Skipped : WorkflowFailureKind::Failed,
                                       node->retry_used, node->retry};
  if (node->optional)
    mark_workflow_node_skipped(nodes, id,
                               "optional 失败已跳过: " + std::string(base::prefix_chars(output, kOptionalNoteChars)));
  else
    mark_workflow_node_failed(nodes, id, output);
  return settled;
}

void recompute_blocked_nodes(std::vector<WorkflowNode>& nodes) {
  for (auto& node : nodes) {
    if (node.status != "blocked") continue;
    node.status.clear();
    if (node.result_summary == kUpstreamFailedSummary) node.result_summary.clear();
  }
  std::vector<std::string> failed;
  for (const auto& node : nodes)
    if (node.status == "failed") failed.push_back(node.id);
  for (const auto& id : failed) block_workflow_dependants(nodes, id);
}

Result<std::string> retry_workflow_node(WorkflowDag& run, std::string_view node_id) {
  WorkflowNode* node = find_node(run.nodes, node_id);
  if (!node) return fail(fmt::format("无节点 `{}`", node_id));
  if (node->status != "failed" && node->status != "blocked")
    return fail(fmt::format("节点 `{}` 状态为 `{}`，仅 failed/blocked 可重试", node_id, node->status));
  node->status.clear();
  node->retry_used = 0;
  node->result_summary = "手动重试";
  recompute_blocked_nodes(run.nodes);
  return fmt::format("已将节点 `{}` 重新加入待办", node_id);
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
    const std::string_view trimmed = base::trim_unicode_space(gate);
    if (trimmed.empty()) return false;
    std::filesystem::path path(trimmed);
    if (path.is_relative() && root) path = *root / path;
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
  });
}

bool workflow_status_settled(std::string_view status) {
  return status == "done" || status == "skipped" || status == "blocked";
}

bool workflow_node_deps_settled(std::span<const WorkflowNode> nodes, const WorkflowNode& node) {
  return std::all_of(node.depends_on.begin(), node.depends_on.end(), [&](const std::string& dep) {
    const auto* upstream = find_node(nodes, dep);
    return upstream && workflow_status_settled(upstream->status);
  });
}

std::vector<const WorkflowNode*> ready_workflow_nodes(std::span<const WorkflowNode> nodes) {
  std::vector<const WorkflowNode*> ready;
  for (const auto& node : nodes)
    if (workflow_node_waiting(node) && workflow_node_deps_settled(nodes, node)) ready.push_back(&node);
  return ready;
}

std::size_t count_ready_workflow_nodes(std::span<const WorkflowNode> nodes,
                                       const std::optional<std::filesystem::path>& root) {
  const auto ready = ready_workflow_nodes(nodes);
  return static_cast<std::size_t>(std::count_if(ready.begin(), ready.end(), [&](const WorkflowNode* node) {
    return all_files_exist(node->output_gates, root);
  }));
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
