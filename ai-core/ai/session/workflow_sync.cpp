#include "ai/session/workflow_sync.hpp"

#include <map>
#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "ai/session/ide_sync.hpp"
#include "ai/session/session.hpp"
#include "ai/tasks/workflow/workflow_graph.hpp"
#include "base/record/record.hpp"

namespace zelt::session {

namespace {

struct KeptWorkflowStates {
  std::mutex mu;
  std::map<std::string, std::string, std::less<>> by_session;  // guarded by mu
};
KeptWorkflowStates& kept_states() {
  static KeptWorkflowStates states;
  return states;
}

void keep_workflow_state(const Session& session) {
  if (session.session_id.empty()) return;
  std::optional<std::string> text;
  if (const auto& dag = session.active_workflow_dag) {
    std::string summary = fmt::format("{}", fmt::join(tasks::render_workflow_status(*dag), "\n"));
    if (!dag->run_id.empty()) summary += fmt::format("\nrun_id={}", dag->run_id);
    text = nlohmann::json{{"workflow_summary", std::move(summary)}}.dump();
  }
  auto& states = kept_states();
  std::lock_guard lock(states.mu);
  if (text)
    states.by_session.insert_or_assign(session.session_id, std::move(*text));
  else if (const auto it = states.by_session.find(session.session_id); it != states.by_session.end())
    states.by_session.erase(it);
}

}  // namespace

std::optional<std::string> kept_workflow_state(std::string_view session_id) {
  auto& states = kept_states();
  std::lock_guard lock(states.mu);
  const auto it = states.by_session.find(session_id);
  if (it == states.by_session.end()) return std::nullopt;
  return it->second;
}

std::vector<tasks::BackgroundAgentStatus> snapshot_background_agents(const tasks::DelegationRegistry* registry) {
  if (registry == nullptr) return {};
  return tasks::read_background_agents(*registry);
}

void sync_workflow_state(const Session& session) {
  keep_workflow_state(session);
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
