// The session's workflow runtime: a session that coordinates a workflow holds its graph as the
// active workflow run, and each node is carried out by delegating the node's task, tagged
// "[workflow:<node>] ", to the node's agent as a background delegation. Here: recognising the
// tag, starting the nodes that became ready within the parallelism limits, saving the graph into
// its run file, a failed node retried by hand, and the WorkflowRuntime (end_seams.hpp) over these that the program installs at
// start-up, so that the end of a node's delegation records its result, advances and saves. All
// on the thread that drives the session, with exclusive use of it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ai/session/delegation/end_seams.hpp"
#include "base/error.hpp"
#include "base/time.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::delegation {

// The node id of a task text that begins, after trimming, with "[workflow:<id>]": the id
// trimmed; none for another text, a tag without its "]" or an empty id.
std::optional<std::string> parse_workflow_tag(std::string_view text);

// Delegates the graph's ready nodes (waiting, dependencies satisfied, own gates met from the
// workspace, a non-blank agent), in graph order, at most `workflow_max_parallel` (1 to 8) running
// at once and no more than the spawn cap (the larger of `max_spawn_depth` and that) leaves room
// for beside the running delegations; at most one node per agent in a pass and none to an agent
// that is busy (INFO "节点 `{}` 延后：Agent `{}` 本批已有委派" under `ai.workflow`). A refused
// registration is logged at WARN ("自动推进节点 `{}` 委派被拒: {}") and the node waits for the next
// advance. The number of delegations started; 0 without an active run. The caller checks
// `workflow_auto_advance`.
std::size_t advance_workflow_run(session::Session& session);

// Saves the session's graph into its run file: the stored run with the graph replaced, or a fresh
// run (started at the run id read as a number, else at `clock`'s time) when the file cannot be
// read. Nothing without an active run or with an empty run id; a failed save is dropped.
void update_workflow_run_state(session::Session& session, const base::WallClock& clock = base::system_wall_clock());

// "/wf retry": puts node `node_id` of the session's active run (the installed runtime's) back in
// the queue (tasks::retry_workflow_node); when the session advances its workflow by itself
// (`workflow_auto_advance`) the nodes that became ready start; then the session's workflow view
// is brought up to date and the run saved. The retry's message, followed by "；已自动委派 {} 个就绪
// 节点" when nodes started; "当前没有活动工作流" without an active run, or the retry's refusal (the
// run unchanged and not saved).
Result<std::string> retry_active_workflow_node(session::Session& session, std::string_view node_id);

// The runtime over the session's active workflow graph.
std::shared_ptr<WorkflowRuntime> session_workflow_runtime();

}  // namespace zelt::delegation
