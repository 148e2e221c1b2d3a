#include "ai/scheduled_task/task_prompt.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ai/config/ai_config.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "base/utf8.hpp"

namespace zelt::scheduled_task {

namespace {

void replace_every(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

bool names_write_tool(std::string_view entry) {
  const std::string_view canonical = tools::canonical_tool_name(entry);
  return std::ranges::any_of(kWriteTools, [&](std::string_view tool) {
    return canonical == tool || entry == tool ||
           (entry.size() > tool.size() && entry.ends_with(tool) && entry[entry.size() - tool.size() - 1] == '/');
  });
}

}  // namespace

std::string task_prompt_source(const tasks::AiTask& task, bool english) {
  if (!task.workflow_id || !base::trim_unicode_space(task.prompt).empty()) return task.prompt;
  const std::string& id = *task.workflow_id;
  return english ? fmt::format("Run the on-disk workflow `{0}`: call run_workflow(workflow_id=\"{0}\") to advance all "
                               "ready nodes; pass resume_run_id if there is an unfinished run.",
                               id)
                 : fmt::format("执行磁盘工作流 `{0}`：调用 run_workflow(workflow_id=\"{0}\") "
                               "推进所有就绪节点；若有未完成运行则传入 resume_run_id。",
                               id);
}

std::string expand_task_template(std::string_view prompt, const tasks::AiTask& task, const config::AiConfig& config,
                                 std::span<const tasks::UpstreamTaskOutput> upstream, base::WallTime now) {
  const std::string date = base::local_time_text(now, "%Y-%m-%d");
  const std::string time = base::local_time_text(now, "%H:%M:%S");
  const std::string last = task.recent_results.empty() ? std::string() : task.recent_results.front().output;
  std::string text(prompt);
  replace_every(text, "{{date}}", date);
  replace_every(text, "{{time}}", time);
  replace_every(text, "{{year}}", base::local_time_text(now, "%Y"));
  replace_every(text, "{{datetime}}", date + " " + time);
  replace_every(text, "{{project_root}}", config.project_root.value_or(""));
  replace_every(text, "{{task_name}}", task.name);
  replace_every(text, "{{agent_id}}", task.agent_id);
  replace_every(text, "{{last_result}}", last);
  if (!task.inject_upstream_output || upstream.empty()) return tasks::strip_upstream_placeholders(text);
  const bool mentioned = text.find("{{upstream") != std::string::npos;
  text = tasks::substitute_upstream_placeholders(text, upstream);
  if (mentioned) return text;
  return "【上游任务输出 · 自动注入】\n\n" + tasks::join_upstream_outputs(upstream) + "\n\n" + text;
}

bool is_write_task(const tasks::AiTask& task, const config::AiConfig& config) {
  const auto& policy = task.run_policy;
  if (policy.allow_all_tools || policy.auto_approve == tasks::TaskAutoApproveMode::All) return true;
  if (policy.auto_approve == tasks::TaskAutoApproveMode::Configured && config.task.auto_trust_developer_write)
    return true;
  return std::ranges::any_of(policy.tool_allowlist, [](const std::string& entry) { return names_write_tool(entry); });
}

namespace {

std::string no_worktree_cause(bool english, const NoWorktree& none) {
  using Refused = worktree::WorktreeRefusal::Cause;
  const std::string root = none.root.string();
  switch (none.cause) {
    case NoWorktree::Cause::IsolationOff:
      return english ? "Worktree isolation is off in this task's run policy (worktree_isolation is false)"
                     : "本任务的运行策略关闭了 worktree 隔离（worktree_isolation 为 false）";
    case NoWorktree::Cause::NoProjectRoot:
      return english ? "No project root (project_root) is configured" : "配置中没有项目根目录（project_root）";
    case NoWorktree::Cause::Refused:
      break;
  }
  switch (none.refusal.cause) {
    case Refused::NoFolder:
      return english ? fmt::format("The project root `{}` is not an existing folder", root)
                     : fmt::format("项目根 `{}` 不是存在的目录", root);
    case Refused::EmptyName:
      return english ? "The worktree name is empty" : "worktree 名为空";
    case Refused::NotGitCheckout:
      return english ? fmt::format("The project root `{}` is not a git repository", root)
                     : fmt::format("项目根 `{}` 不是 git 仓库", root);
    case Refused::GitFailed:
      break;
  }
  const std::string error = base::trimmed_unicode_space(none.refusal.detail);
  return english ? fmt::format("git worktree add failed: {}", error) : fmt::format("git worktree add 失败：{}", error);
}

}  // namespace

std::string isolated_workspace_note(bool english, const TaskWorkspace& workspace) {
  if (workspace) {
    const std::string path = workspace->string();
    return english ? fmt::format("[Isolated workspace] Run this write task inside `{}` (a full checkout of the project "
                                 "root). Modify only this path; on success the system commits and tries to merge back, "
                                 "keeping the worktree and reporting if there is a conflict.",
                                 path)
                   : fmt::format("【隔离工作区】本次写任务在 `{}` "
                                 "内执行（项目根的完整检出）。请只修改这个路径；成功后系统会提交并尝试合并回主仓库，"
                                 "冲突时保留 worktree 并报告。",
                                 path);
  }
  const std::string cause = no_worktree_cause(english, workspace.error());
  return english ? fmt::format("[No isolated workspace] {}; changes go directly to the main workspace (a path-level "
                               "write lease prevents simultaneous writes to the same file).",
                               cause)
                 : fmt::format("【无隔离工作区】{}；变更会直接写入主工作区（已有路径级写租约防止同一文件同时写入）。",
                               cause);
}

std::string task_resume_text(const tasks::TaskCheckpoint& checkpoint, std::string_view prompt, bool english) {
  const bool has_reason = checkpoint.reason && !base::trim_unicode_space(*checkpoint.reason).empty();
  const std::string reason = has_reason ? *checkpoint.reason : "上次执行未完成 / previous run did not finish";
  std::string approved;
  if (checkpoint.resume_context && !base::trim_unicode_space(*checkpoint.resume_context).empty())
    approved = (english ? "\n\n[User-approved action already executed]\n" : "\n\n【用户已确认并执行的操作】\n") +
               *checkpoint.resume_context;
  return english ? fmt::format("[Resume task] The previous run did not finish ({}). Review the existing tool results in "
                               "context and continue; do not repeat completed tool calls.{}\n\nOriginal task prompt:\n{}",
                               reason, approved, prompt)
                 : fmt::format("【恢复任务】上次执行在完成前中断（{}）。请先查看上下文里已有的工具结果，继续推进；"
                               "不要重复已完成的工具调用。{}\n\n原任务提示：\n{}",
                               reason, approved, prompt);
}

}  // namespace zelt::scheduled_task
