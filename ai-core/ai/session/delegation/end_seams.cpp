#include "ai/session/delegation/end_seams.hpp"

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "ai/merge_queue/merge_requests.hpp"
#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/work_item_flow.hpp"
#include "ai/worktree/isolated_worktree.hpp"
#include "base/utf8.hpp"

namespace zelt::delegation {

namespace {

// One slot per seam: the installed object, else a built-in made on first use.
template <class T>
class SeamSlot {
 public:
  std::shared_ptr<T> get() {
    std::lock_guard lock(mu_);
    if (!installed_) installed_ = std::make_shared<T>();
    return installed_;
  }
  void install(std::shared_ptr<T> value) {
    std::lock_guard lock(mu_);
    installed_ = std::move(value);
  }

 private:
  std::mutex mu_;
  std::shared_ptr<T> installed_;  // guarded by mu_
};

SeamSlot<WorkflowRuntime>& runtime_slot() {
  static SeamSlot<WorkflowRuntime> slot;
  return slot;
}

SeamSlot<WorkspaceOperations>& workspace_slot() {
  static SeamSlot<WorkspaceOperations> slot;
  return slot;
}

}  // namespace

std::shared_ptr<WorkflowRuntime> workflow_runtime() { return runtime_slot().get(); }
void install_workflow_runtime(std::shared_ptr<WorkflowRuntime> runtime) { runtime_slot().install(std::move(runtime)); }

std::shared_ptr<WorkspaceOperations> workspace_operations() { return workspace_slot().get(); }
void install_workspace_operations(std::shared_ptr<WorkspaceOperations> operations) {
  workspace_slot().install(std::move(operations));
}

bool WorkspaceOperations::worktree_has_changes(std::string_view project_root, std::string_view worktree) {
  return worktree::worktree_has_changes(project_root, worktree);
}

void WorkspaceOperations::remove_worktree(std::string_view project_root, std::string_view worktree) {
  worktree::cleanup_worktree(project_root, worktree);
}

std::optional<WorktreeMerge> WorkspaceOperations::merge_back_worktree(std::string_view project_root,
                                                                      std::string_view worktree, bool success) {
  auto outcome = worktree::merge_back_worktree(project_root, worktree, success);
  if (!outcome) return std::nullopt;
  return WorktreeMerge{std::move(outcome->message), std::move(outcome->conflicts)};
}

std::expected<OrgSummary, std::string> WorkspaceOperations::resolve_current_org(std::string_view project_root,
                                                                               std::string_view org_id) {
  auto org = agent_org::resolve_current_org(std::filesystem::path(project_root), org_id);
  if (!org) return std::unexpected(std::move(org.error()));
  return OrgSummary{std::move(org->id), org->kind == agent_org::OrgKind::Program};
}

std::expected<std::string, std::string> WorkspaceOperations::enqueue_merge(std::string_view project_root,
                                                                           std::string_view org_id,
                                                                           std::string_view worktree,
                                                                           std::string_view team, std::string_view task,
                                                                           const std::optional<std::string>& work_item_id) {
  // The worktree key is worktree_branch_name(team, agent): the agent is what follows the team's
  // "{team}__" prefix.
  std::string_view agent = worktree;
  if (const auto prefix = base::trim_unicode_space(team); !prefix.empty()) {
    const std::string lead = fmt::format("{}__", prefix);
    if (agent.starts_with(lead)) agent.remove_prefix(lead.size());
  }
  auto entry = agent_org::enqueue_merge_request(std::filesystem::path(project_root), org_id, agent, team, task,
                                                work_item_id);
  if (!entry) return std::unexpected(std::move(entry.error()));
  return std::move(entry->id);
}

std::expected<WorkItemAttempts, std::string> WorkspaceOperations::record_work_item_failure(
    std::string_view project_root, std::string_view team, std::string_view work_item_id, std::string_view error) {
  // A failed delegation ran no command of its own: only its error is recorded.
  auto item = agent_org::record_work_item_attempt(std::filesystem::path(project_root), team, work_item_id, error, "");
  if (!item) return std::unexpected(std::move(item.error()));
  return WorkItemAttempts{item->attempts, item->max_attempts, std::move(item->last_error)};
}

}  // namespace zelt::delegation
