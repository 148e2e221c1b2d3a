#include "ai/session/workflow_ready.hpp"

#include "ai/config/folder_authorisation.hpp"
#include "ai/session/session.hpp"
#include "ai/tasks/workflow/workflow_nodes.hpp"

namespace zelt::session {

std::size_t count_ready_workflow_nodes(const Session& session) {
  if (!session.active_workflow_dag) return 0;
  return tasks::count_ready_workflow_nodes(session.active_workflow_dag->nodes,
                                           config::resolve_workspace_root(session.config));
}

}  // namespace zelt::session
