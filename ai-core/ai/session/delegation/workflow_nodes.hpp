// The workflow step of a delegation's end: a delegation that runs a node of the session's active
// workflow run (its task begins with the workflow tag naming the node) gives the node its result,
// moves the run on (starting the nodes that became ready), and tells the parent agent or the user
// where the run stands. The run itself is the workflow runtime's (WorkflowRuntime in
// end_seams.hpp); without an active run nothing happens. Driver thread.
#pragma once

#include <string_view>

#include "ai/session/delegation/records.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::delegation {

// Records the end of the delegation whose task is `task` on its workflow node, advances the run
// (not after CancelledAll), saves it, and sends the one message that applies: to the UI when the
// run has finished (and the run is cleared), else as a context note to the parent. Nothing when
// the task carries no workflow tag or the session has no active run. The caller checks
// `workflow_auto_advance`.
// Marks the node that the workflow tag of `task` names as running in the session's workflow run,
// when the node has not started yet (its status empty or "pending"). False when the task carries
// no tag, the session holds no run, or no such node waits.
bool mark_workflow_node_running(session::Session& session, std::string_view task);

void record_workflow_node_result(session::Session& session, std::string_view task, DelegationEnd end,
                                 std::string_view detail);

}  // namespace zelt::delegation
