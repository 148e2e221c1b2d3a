// The node-level bookkeeping of a workflow run's graph: the run's nodes built from a workflow
// file's nodes, a node marked done, failed (its pending dependants blocked), aborted by the user
// or skipped, the failure rule with its retries, a node retried by hand, the blocked nodes worked out again, the cycle
// test of the graph validator, the dependency and gate tests and the count of nodes ready to start. Nodes
// are found by id, the first in graph order when ids repeat. Everything works on the nodes in
// memory; saving the run is the caller's work. Pure apart from the gate check's file look-ups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/workflow/workflow_dag.hpp"
#include "ai/tasks/workflow/workflow_file.hpp"
#include "base/error.hpp"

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

// "done" with the first 500 characters of `output` as summary (nothing for an unknown id), then
// the blocked nodes worked out again (recompute_blocked_nodes), in any case.
void mark_workflow_node_done(std::vector<WorkflowNode>& nodes, std::string_view id, std::string_view output);

// What the failure rule did to a node: tried again (its retries used raised, back to waiting),
// skipped an optional node, or failed it.
enum class WorkflowFailureKind { Retry, Skipped, Failed };
struct WorkflowFailureOutcome {
  WorkflowFailureKind outcome = WorkflowFailureKind::Failed;
  std::uint32_t retries_used = 0;  // the node's retries used (for Retry this one counted); 0 for no node
  std::uint32_t retry_limit = 0;   // the node's `retry`
  bool operator==(const WorkflowFailureOutcome&) const = default;
};

// The failure rule for the first node with `id`: while `retry_used` is below `retry`, one more
// retry is counted and the node waits again with the first 500 characters of `output` as
// summary (Retry); else an optional node is skipped with "optional 失败已跳过: {}" and the first
// 200 characters (Skipped); else the node fails (mark_workflow_node_failed, Failed). An unknown
// id is Failed and changes nothing.
WorkflowFailureOutcome handle_workflow_node_failure(std::vector<WorkflowNode>& nodes, std::string_view id,
                                                    std::string_view output);

// Every "blocked" node waits again (a kUpstreamFailedSummary summary cleared, any other kept),
// then the dependants of every "failed" node are blocked anew: what a retry by hand or a result
// of a node above leaves blocked.
void recompute_blocked_nodes(std::vector<WorkflowNode>& nodes);

// Puts the first node of `run` with `node_id` back in the queue by hand: a "failed" or "blocked"
// node waits again with no retries used and the summary "手动重试", then the blocked nodes are
// worked out again (recompute_blocked_nodes), so its dependants wait too. "已将节点 `{}` 重新加入待办";
// "无节点 `{}`" or "节点 `{}` 状态为 `{}`，仅 failed/blocked 可重试" (status as stored) leave the run as
// it was.
Result<std::string> retry_workflow_node(WorkflowDag& run, std::string_view node_id);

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

// Whether every gate path, trimmed, names an existing regular file (a folder does not count, a
// blank entry never passes), relative ones taken from `root` (or the working folder when there is
// none). An empty list is met.
bool all_files_exist(std::span<const std::string> paths, const std::optional<std::filesystem::path>& root);

// Whether `node` may start: its status is empty or "pending" (exact).
bool workflow_node_waiting(const WorkflowNode& node);

// Whether `status` settles the nodes that depend on it: "done", "skipped" or "blocked" (exact; a
// blocked node counts as settled so that its dependants are not held forever).
bool workflow_status_settled(std::string_view status);

// Whether every dependency of `node` names a node of `nodes` (the first with that id) whose status
// is settled; true without dependencies, false for an id no node carries.
bool workflow_node_deps_settled(std::span<const WorkflowNode> nodes, const WorkflowNode& node);

// The nodes that may start now, in `nodes` order: waiting, with every dependency settled. Points
// into `nodes`.
std::vector<const WorkflowNode*> ready_workflow_nodes(std::span<const WorkflowNode> nodes);

// The ready nodes (ready_workflow_nodes) whose own output gates all exist.
std::size_t count_ready_workflow_nodes(std::span<const WorkflowNode> nodes,
                                       const std::optional<std::filesystem::path>& root);

}  // namespace zelt::tasks
