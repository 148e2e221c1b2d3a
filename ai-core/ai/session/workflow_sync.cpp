#include "ai/session/workflow_sync.hpp"

#include <nlohmann/json.hpp>

#include "ai/session/ide_sync.hpp"
#include "ai/session/session.hpp"
#include "base/record/record.hpp"

namespace zelt::session {

std::vector<tasks::BackgroundAgentStatus> snapshot_background_agents(const tasks::DelegationRegistry* registry) {
  if (registry == nullptr) return {};
  return tasks::read_background_agents(*registry);
}

void sync_workflow_state(const Session& session) {
  if (session.scheduled_context) return;
  nlohmann::json tasks_value = nlohmann::json::array();
  if (session.task_board)
    for (const auto& task : tasks::snapshot_task_board(session.task_board))
      tasks_value.push_back(record::to_json(task));
  const bool active = session.task_board && tasks::board_is_active(session.task_board);
  publish_ide_sync_state("task_board", nlohmann::json{{"tasks", std::move(tasks_value)},
                                                      {"active", active},
                                                      {"conversation_id", session.conversation_id}});
  if (session.execution_plan) publish_ide_sync_state("execution_plan", record::to_json(*session.execution_plan));
  nlohmann::json agents = nlohmann::json::array();
  for (const auto& view : snapshot_background_agents(session.delegation_registry.get()))
    agents.push_back(record::to_json(view));
  publish_ide_sync_state("bg_agents", agents);
  if (session.active_workflow_dag)
    publish_ide_sync_state("workflow_dag", record::to_json(*session.active_workflow_dag));
}

}  // namespace zelt::session
