#include "ai/session/delegation/round/final_answer.hpp"

#include <filesystem>
#include <mutex>

#include "ai/agent_org/work_item_store.hpp"
#include "ai/session/delegation/end.hpp"
#include "ai/session/delegation/end_seams.hpp"
#include "ai/session/delegation/round/round_guards.hpp"
#include "ai/session/session.hpp"

namespace zelt::delegation {
namespace {

std::mutex g_states_mu;
std::shared_ptr<WorkItemStates> g_states;  // guarded by g_states_mu

}  // namespace

std::optional<std::string> WorkItemStates::work_item_status(std::string_view project_root, std::string_view org_id,
                                                            std::string_view work_item_id) {
  auto item = agent_org::load_work_item(std::filesystem::path(project_root), org_id, work_item_id);
  if (!item) return std::nullopt;
  return std::move(item->status);
}

std::shared_ptr<WorkItemStates> work_item_states() {
  std::lock_guard lock(g_states_mu);
  if (!g_states) g_states = std::make_shared<WorkItemStates>();
  return g_states;
}

void install_work_item_states(std::shared_ptr<WorkItemStates> states) {
  std::lock_guard lock(g_states_mu);
  g_states = std::move(states);
}

bool delegation_unsettled(const session::Session& session, const ActiveDelegation& delegation) {
  if (!delegation.work_item_id || !delegation.org_id || !session.config.project_root) return false;
  const std::string& root = *session.config.project_root;
  if (!workspace_operations()->resolve_current_org(root, *delegation.org_id)) return false;
  const auto status = work_item_states()->work_item_status(root, *delegation.org_id, *delegation.work_item_id);
  return status && (*status == "dispatched" || *status == "planned" || *status == "running" || *status == "blocked");
}

void handle_subagent_final_answer(session::Session& session, std::string_view key, const RoundModelReply& reply) {
  const auto found = session.active_delegations.find(std::string(key));
  if (found == session.active_delegations.end()) return;
  ActiveDelegation& delegation = found->second;
  const auto decision =
      judge_final_answer(delegation, session.config.task, reply.text, delegation_unsettled(session, delegation));
  if (const auto* guard = std::get_if<FinalAnswerGuard>(&decision)) {
    ++delegation.tool_rounds;
    delegation.mutable_messages().push_back(chat::text_message("user", guard->message));
    return;
  }
  const auto& end = std::get<FinalAnswerEnd>(decision);
  ActiveDelegation entry = std::move(delegation);
  session.active_delegations.erase(found);
  if (end.answered) tasks::registry_set_activity(*session.delegation_registry, key, end.detail);
  finish_delegation_attempt(session, entry, end.end, end.detail, end.title);
}

}  // namespace zelt::delegation
