// The task board document that the web console draws as columns: the stored task board's
// top-level items by the column of their status (children nested inside their parent), and the
// newest workflow run with its nodes. Served on GET /api/task-board and by the remote listener.
// Reads the board and the run folder afresh on each call; never fails. Any thread.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "ai/tasks/task_board.hpp"
#include "ai/tasks/workflow/workflow_dag.hpp"

namespace zelt::web_console {

// The compact JSON text of {"active", "columns" (the seven columns "pending", "in_progress",
// "blocked", "failed", "done", "obsolete", "unconfirmed", each a list of item views),
// "conversation_id" (or null), "count" (top-level items), "workflow" (the newest run's
// `workflow_id`, `run_id` and `nodes`, or null)}, keys in byte order.
std::string task_board_json();

// The view of one item: `id`, `title`, `column`, `assigned_to` (or null), `detail`, `reason` (the
// text of Failed and Blocked, else null), `created_at_secs` and `children` (their views, to any
// depth).
nlohmann::json board_item_json(const tasks::TaskItem& item);

// The view of one run node: `id`, `agent_id`, `status` ("pending" for an empty one),
// `result_summary`, `output_gates`, `depends_on`.
nlohmann::json workflow_node_json(const tasks::WorkflowNode& node);

}  // namespace zelt::web_console
