#include "ai/session/delegation/end_seams.hpp"

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "ai/worktree/isolated_worktree.hpp"

namespace zelt::delegation {

namespace {

constexpr std::string_view kNoOrganisations = "本版本暂不支持 Agent 组织";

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

std::expected<OrgSummary, std::string> WorkspaceOperations::resolve_current_org(std::string_view, std::string_view) {
  return std::unexpected(std::string(kNoOrganisations));
}

std::expected<std::string, std::string> WorkspaceOperations::enqueue_merge(std::string_view, std::string_view,
                                                                           std::string_view, std::string_view,
                                                                           std::string_view,
                                                                           const std::optional<std::string>&) {
  return std::unexpected(std::string(kNoOrganisations));
}

std::expected<WorkItemAttempts, std::string> WorkspaceOperations::record_work_item_failure(
    std::string_view, std::string_view, std::string_view work_item_id, std::string_view) {
  return std::unexpected(fmt::format("工作项 `{}` 不存在: {}", work_item_id, kNoOrganisations));
}

}  // namespace zelt::delegation
