#include "ai/session/delegation/result_body.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ai/worktree/isolated_worktree.hpp"
#include "base/text_truncate.hpp"

namespace zelt::delegation {

namespace {

constexpr std::size_t kTaskExcerptChars = 120;
constexpr std::size_t kListedFiles = 8;

constexpr std::string_view kNoWorktreeRoleZh =
    "\n\norg 角色未启用 worktree：本次委派直接在主工作区执行，产物未经隔离，也不会自动合并。";
constexpr std::string_view kNoWorktreeRoleEn =
    "\n\nThis org role does not use a worktree: the delegation ran directly in the main workspace, so its output "
    "is not isolated and is not merged automatically.";
constexpr std::string_view kProgramFailed = "\n\n【program】本次未成功，worktree/分支保留，未入合并队列。";
constexpr std::string_view kProgramQueued =
    "\n\n【program 合并队列】本次未自动合并；已入队 `{0}`（team={1}）。worktree/分支保留，等用户批准后执行 "
    "`agent_org(action=merge_apply, org_id={2}, merge_id={0})`。";
constexpr std::string_view kProgramQueueFailed = "\n\n【program 合并队列】入队失败：{}；worktree/分支仍保留，未合并。";
constexpr std::string_view kProgramNoChanges = "\n\n【program】本次委派没有文件变更，worktree 已清理，无需合并。";
constexpr std::string_view kOrgModeZh =
    "\n\nAgent Org 模式：本次**未自动合并**。子 Agent 的提交仍在对应 worktree 与分支里；待 reviewer 通过、"
    "用户批准合并后，再由 Firstmate 合并。";
constexpr std::string_view kOrgModeEn =
    "\n\nAgent Org mode: this delegation was **not merged automatically**. The sub-agent's commits remain in its "
    "worktree and branch; the Firstmate merges them only after the reviewer passes and the user approves.";
constexpr std::string_view kNoGitWorktreeZh =
    "\n\n本项目未使用 git worktree 隔离，本次**未做合并**：子 Agent 的改动若已落盘，就是直接落在项目里的"
    "（未经版本控制，无法自动回滚）。";
constexpr std::string_view kNoGitWorktreeEn =
    "\n\nThis project did not use a git worktree, so **nothing was merged**: any changes the sub-agent made are "
    "already in the project itself (not tracked, no automatic rollback).";

// The program path: the worktree is named by the delegation's team, else by the program.
std::string settle_in_program(const WorktreeSettlement& s, const OrgSummary& org, WorkspaceOperations& workspace) {
  if (!s.completed) return std::string(kProgramFailed);
  const std::string team = s.team_id ? *s.team_id : org.id;
  const std::string worktree = worktree::worktree_branch_name(team, s.agent_id);
  const std::string& root = *s.project_root;
  if (!workspace.worktree_has_changes(root, worktree)) {
    workspace.remove_worktree(root, worktree);
    return std::string(kProgramNoChanges);
  }
  auto queued = workspace.enqueue_merge(root, org.id, worktree, team, s.task, s.work_item_id);
  if (!queued) return fmt::format(fmt::runtime(kProgramQueueFailed), queued.error());
  return fmt::format(fmt::runtime(kProgramQueued), *queued, team, org.id);
}

}  // namespace

std::string model_text(const std::optional<std::string>& model) {
  return model ? fmt::format(" · 模型 {}", *model) : std::string();
}

std::string task_excerpt(std::string_view task) {
  std::string one_line(task);
  std::replace(one_line.begin(), one_line.end(), '\n', ' ');
  return base::cut_chars(one_line, kTaskExcerptChars, "…");
}

std::string result_body_header(std::string_view icon, std::string_view agent_name, std::string_view model_text,
                               std::string_view title, std::string_view task, std::string_view summary) {
  return fmt::format("{} [{}]{} {}：{}\n{}", icon, agent_name, model_text, title, task_excerpt(task), summary);
}

std::string files_written_note(std::span<const std::string> files, std::string_view summary, bool english) {
  if (files.empty()) return {};
  if (std::any_of(files.begin(), files.end(),
                  [&](const std::string& path) { return summary.find(path) != std::string_view::npos; }))
    return {};
  const std::string listed = fmt::format("{}", fmt::join(files.first(std::min(files.size(), kListedFiles)), ", "));
  const std::string_view more = files.size() > kListedFiles ? " …" : "";
  return english ? fmt::format("\nFiles written ({}): {}{}", files.size(), listed, more)
                 : fmt::format("\n已写文件（{} 个）：{}{}", files.size(), listed, more);
}

std::string_view completion_note(bool english) {
  return english ? "\n(This task is complete. New delegations should describe **only the additional work**; do not "
                   "include this task again.)"
                 : "\n（本任务已完成。后续新增委派只需描述**新增工作**，不要把本任务再次纳入新任务描述。）";
}

std::string settle_delegation_worktree(const WorktreeSettlement& s, WorkspaceOperations& workspace) {
  if (!s.uses_worktree) return std::string(s.english ? kNoWorktreeRoleEn : kNoWorktreeRoleZh);
  if (!s.project_root) return {};
  const std::string& root = *s.project_root;
  if (s.org_id) {
    // An organisation that cannot be read is no organisation.
    if (auto org = workspace.resolve_current_org(root, *s.org_id); org && org->is_program)
      return settle_in_program(s, *org, workspace);
  }
  if (s.parent_agent_id == "firstmate") return std::string(s.english ? kOrgModeEn : kOrgModeZh);
  const std::string worktree = worktree::worktree_branch_name(s.team_id, s.agent_id);
  auto merged = workspace.merge_back_worktree(root, worktree, s.completed);
  if (!merged) return std::string(s.english ? kNoGitWorktreeEn : kNoGitWorktreeZh);
  std::string out = "\n\n" + merged->message;
  if (!merged->conflicts.empty()) out += fmt::format("\n冲突文件：{}", fmt::join(merged->conflicts, ", "));
  return out;
}

}  // namespace zelt::delegation
