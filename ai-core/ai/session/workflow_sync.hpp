// Publishes the session's working state to the IDE through the process-wide sync point
// (ide_sync.hpp), after every change point: the task board, the plan, the background agents and
// the workflow graph, in that order; and keeps, per session, the workflow-state text that the
// workflow tool's status reads on the tool call's thread. Runs on the thread that owns the session
// (or a delegation worker); holds at most one lock at a time and serialises outside the
// registry's lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/background_agents.hpp"
#include "ai/tasks/task_board.hpp"

namespace zelt::session {

struct Session;

// "task_board" always ({tasks, active, conversation_id}), "execution_plan" when the session has a
// plan, "bg_agents" always (maybe an empty list), "workflow_dag" when the session has a graph.
// An unattended session (a scheduled run) publishes nothing. Every session (unattended too) keeps
// its workflow-state text, or drops it when it holds no workflow graph.
void sync_workflow_state(const Session& session);

// The workflow-state text the session `session_id` kept at its last sync: a JSON object whose
// `workflow_summary` is the graph's status lines and its run id; none while the session holds no
// workflow graph. Any thread.
std::optional<std::string> kept_workflow_state(std::string_view session_id);

// One view per running entry, then one per finished entry in the order they finished. A session
// without a registry has none.
std::vector<tasks::BackgroundAgentStatus> snapshot_background_agents(const tasks::DelegationRegistry* registry);

}  // namespace zelt::session
