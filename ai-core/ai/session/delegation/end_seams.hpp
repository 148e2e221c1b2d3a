// What the end of a delegation reaches of subsystems that live elsewhere: the workflow runtime
// (the session's active run and its nodes) and the project's worktrees, organisations and work
// items. Each is one interface whose built-in answers what a project without that subsystem has:
// no active workflow run; the worktrees, a program's merge queue, organisations and their work
// items are the real ones, in the project's files. The owners install
// their implementations once at start-up (or a test installs a fake); `install_*` with null puts
// the built-in back. The installed object is shared; its members run on the driver thread of the
// session they are given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/workflow/workflow_dag.hpp"
#include "ai/tasks/workflow/workflow_nodes.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::delegation {

// ---- The workflow runtime ----

// What the failure rule of a workflow node did: tried again (retries used raised, the node back
// to pending), skipped an optional node, or failed it (the graph's own record).
using NodeFailureOutcome = tasks::WorkflowFailureKind;
using NodeFailure = tasks::WorkflowFailureOutcome;

// The run's nodes that are ready by their dependencies, and how many of those also have their
// output gates satisfied and could start now.
struct ReadyNodeCounts {
  std::size_t by_dependencies = 0;
  std::size_t startable = 0;
};

class WorkflowRuntime {
 public:
  virtual ~WorkflowRuntime() = default;
  // The session's active workflow run (its graph of nodes), or null. Built in: none.
  virtual tasks::WorkflowDag* active_run(session::Session&) { return nullptr; }
  // Node `node_id` "done" with the first 500 characters of `output`.
  virtual void mark_workflow_node_result(session::Session&, std::string_view /*node_id*/,
                                         std::string_view /*output*/) {}
  // The failure rule: retry while retries remain, else "skipped" for an optional node
  // ("optional 失败已跳过: {}"), else "failed".
  virtual NodeFailure fail_workflow_node(session::Session&, std::string_view /*node_id*/,
                                         std::string_view /*error*/) {
    return {};
  }
  // Node "failed" with "用户中止: {}" and the first 200 characters of `message`.
  virtual void mark_workflow_node_aborted(session::Session&, std::string_view /*node_id*/,
                                          std::string_view /*message*/) {}
  // Starts the run's ready nodes as delegations; how many it started.
  virtual std::size_t advance_workflow_run(session::Session&) { return 0; }
  // Saves the active run.
  virtual void update_workflow_run_state(session::Session&) {}
  // The run's status lines.
  virtual std::vector<std::string> render_workflow_status(const tasks::WorkflowDag&) { return {}; }
  virtual ReadyNodeCounts ready_workflow_nodes(session::Session&) { return {}; }
  // Forgets the session's active run.
  virtual void clear_active_run(session::Session&) {}
};

// The installed runtime, else the built-in one. Any thread.
std::shared_ptr<WorkflowRuntime> workflow_runtime();
void install_workflow_runtime(std::shared_ptr<WorkflowRuntime> runtime);

// ---- Worktrees, organisations and work items ----

// What a merge back reported: its message and the files in conflict.
struct WorktreeMerge {
  std::string message;
  std::vector<std::string> conflicts;
};

// The fields of an organisation the settlement reads.
struct OrgSummary {
  std::string id;
  bool is_program = false;
};

// A work item after a failed attempt was recorded on it.
struct WorkItemAttempts {
  std::uint32_t attempts = 0;
  std::uint32_t max_attempts = 0;
  std::string last_error;
};

class WorkspaceOperations {
 public:
  virtual ~WorkspaceOperations() = default;
  // `worktree` is the delegation's worktree key (worktree::worktree_branch_name); the built-ins
  // are the isolated worktrees of ai/worktree.
  // Whether the delegation's worktree or branch holds changes against the project's HEAD.
  virtual bool worktree_has_changes(std::string_view project_root, std::string_view worktree);
  // Removes the worktree and deletes its branch.
  virtual void remove_worktree(std::string_view project_root, std::string_view worktree);
  // Merges the worktree back (`success`: the attempt completed); none when the delegation used no
  // worktree (no git checkout, no worktree folder).
  virtual std::optional<WorktreeMerge> merge_back_worktree(std::string_view project_root, std::string_view worktree,
                                                           bool success);
  // The organisation `org_id` of the project (blank: the first). Built in:
  // agent_org::resolve_current_org.
  virtual std::expected<OrgSummary, std::string> resolve_current_org(std::string_view project_root,
                                                                     std::string_view org_id);
  // Queues a merge request in a program's merge queue; the request's id (a pending request of
  // the same agent, team and task is reused). Built in: agent_org::enqueue_merge_request for the
  // agent the worktree key names.
  virtual std::expected<std::string, std::string> enqueue_merge(std::string_view project_root, std::string_view org_id,
                                                                std::string_view worktree, std::string_view team,
                                                                std::string_view task,
                                                                const std::optional<std::string>& work_item_id);
  // Counts a failed attempt on the work item of organisation `team` with `error` as its last
  // error. Built in: agent_org::record_work_item_attempt without a command.
  virtual std::expected<WorkItemAttempts, std::string> record_work_item_failure(std::string_view project_root,
                                                                                std::string_view team,
                                                                                std::string_view work_item_id,
                                                                                std::string_view error);
};

std::shared_ptr<WorkspaceOperations> workspace_operations();
void install_workspace_operations(std::shared_ptr<WorkspaceOperations> operations);

}  // namespace zelt::delegation
