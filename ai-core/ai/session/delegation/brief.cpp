#include "ai/session/delegation/brief.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "ai/agents/builtin_agents.hpp"
#include "ai/session/history_sanitizer.hpp"
#include "ai/session/session.hpp"
#include "base/utf8.hpp"

namespace zelt::delegation {

namespace {

constexpr std::size_t kForkedMessages = 24;

std::string join(std::span<const std::string> items, std::string_view separator) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

}  // namespace

std::string role_tool_permissions_section(std::span<const std::string> tools, bool english) {
  const std::string listed = join(tools, "、");
  if (english)
    return fmt::format(
        "\n\n[Role tool permissions] You may only use: {}.\nTools not listed (especially write_file / "
        "run_shell_command) are not authorized.\nDo not claim work that requires them is complete; state the missing "
        "permission\nexplicitly and hand the coordinator the complete content/result to persist.",
        listed);
  return fmt::format(
      "\n\n【角色工具权限】你只能使用以下工具：{}。\n未列出的工具（尤其是 write_file / run_shell_command）未授权。"
      "不要声称已经完成\n需要未授权工具的工作；如果任务必须写文件或执行命令，请明确说明「缺少某权限」，\n"
      "并把可直接落盘的完整内容/结果交给协调者，而不是含糊地说“已完成”。",
      listed);
}

bool auto_merge_for(std::string_view parent_agent_id) { return parent_agent_id != agents::kFirstmateAgentId; }

std::string workspace_section(const std::optional<std::filesystem::path>& worktree,
                              const std::filesystem::path& project_root, bool english, bool auto_merge) {
  std::string out;
  const std::string root = project_root.string();
  if (worktree) {
    const std::string_view merge =
        english ? (auto_merge ? "On success the changes are committed and merged back into the main repository; on "
                                "failure or conflict this directory is kept."
                              : "On success the changes are **not merged automatically**: the worktree and branch are "
                                "kept until the user approves the merge after the Firstmate summarizes it.")
                : (auto_merge ? "任务成功后会自动提交并合并回主仓库；失败或冲突则保留此目录。"
                              : "任务成功后**不会自动合并**：worktree 与分支保留，等 Firstmate 汇总后由用户批准合并。");
    out = english ? fmt::format("\n\n[Isolated workspace] Make your file changes inside `{}` (a git worktree — a full "
                                "checkout of the project root `{}`). If the task gives absolute paths under the "
                                "project root, swap that prefix for the workspace path when reading or writing. {}",
                                worktree->string(), root, merge)
                  : fmt::format("\n\n【隔离工作区】请在 `{}` 内修改文件（git worktree，项目根 `{}` "
                                "的完整检出）。任务里若给的是项目根下的绝对路径，读写时把该前缀换成工作区路径。{}",
                                worktree->string(), root, merge);
  } else {
    out = english ? fmt::format("\n\n[No isolated workspace] The project root `{}` is not under git version control "
                                "(or creating a worktree failed), so this delegation has **no** isolated workspace: "
                                "edit files directly in the project. Your changes will **not** be committed or merged "
                                "automatically, and cannot be rolled back automatically — back up the files you are "
                                "about to change.",
                                root)
                  : fmt::format("\n\n【无隔离工作区】项目根 `{}` 未纳入 git 版本控制（或创建 worktree "
                                "失败），本次委派**没有**隔离工作区：请直接在项目内修改文件。改动**不会**被自动提交或"
                                "合并，也**无法**自动回滚 —— 改前请自行备份要改的文件。",
                                root);
  }
  out += english ? "\n\n[Network and sandbox] The sub-agent shell may run in an OS sandbox with network disabled. Use "
                   "`fetch_url` / `web_search` for web content instead of retrying curl/wget/ping. If `fetch_url` "
                   "reports a JavaScript-only page, use `web_search` snippets or ask the parent agent to use its "
                   "browser (sub-agents have no browser permission by default)."
                 : "\n\n【网络与沙箱】子 Agent 的 shell 可能处于 OS 沙箱且禁网；需要网页内容时优先用 `fetch_url` / "
                   "`web_search`，不要用 curl/wget/ping 反复重试。若 `fetch_url` 提示页面依赖 JavaScript，改用 "
                   "`web_search` 摘要，或请主 Agent 用 browser（子 Agent 默认无 browser 权限）。";
  return out;
}

std::string agent_teams_section(const session::Session& session) {
  std::vector<std::string> members;
  for (const auto& profile : agents::builtin_agent_profile(session.config.prompt_language))
    members.push_back(fmt::format("{}({})", profile.name, profile.id));
  for (const auto& profile : session.config.custom_agents) members.push_back(fmt::format("{}({})", profile.name, profile.id));
  std::ranges::sort(members);
  members.erase(std::unique(members.begin(), members.end()), members.end());
  return fmt::format(
      "\n\n【Agent Teams】与主 Agent 共享任务板；可并行委派不同成员。\n成员：{}\n用 update_workflow(mode=task) "
      "登记/更新里程碑；节点完成后标 done。\n每个委派控制在单次委派预算的 50–60%（默认约 4–5 轮 / 12–15 "
      "次工具）；大任务按产物边界拆小，delegate 的 budget 可进一步收紧 max_rounds/max_calls。program 下可用 "
      "`team/role` 派给子团队成员；普通团队不能跨团队。",
      join(members, ", "));
}

bool parse_worktree_mode(std::optional<std::string_view> role_worktree, bool fallback) {
  if (!role_worktree) return fallback;
  const std::string_view value = base::trim_unicode_space(*role_worktree);
  for (const std::string_view yes : {"on", "true", "per_task", "per-task"})
    if (value == yes) return true;
  for (const std::string_view no : {"no", "off", "none", "false"})
    if (value == no) return false;
  return fallback;
}

std::string_view context_fork_note() {
  return "\n\n【context_fork 模式】你在父任务上下文中执行，勿发起子委派或修改全局配置。";
}

std::string output_requirement_section(std::string_view output_schema) {
  const std::string_view schema = base::trim_unicode_space(output_schema);
  if (schema.empty()) return {};
  return fmt::format("\n\n【结构化输出要求】\n{}", schema);
}

session::History forked_start_history(std::span<const chat::ChatMessage> parent, std::string_view brief) {
  const std::size_t keep = std::min(parent.size(), kForkedMessages);
  session::History history(parent.end() - static_cast<std::ptrdiff_t>(keep), parent.end());
  session::sanitize_history(history);
  history.push_back(chat::text_message("user", std::string(brief)));
  return history;
}

session::History isolated_start_history(std::string_view brief) {
  return {chat::text_message("user", std::string(brief))};
}

std::string resume_note(const DelegationProgress& progress, bool english, std::uint64_t tool_calls_this_run,
                        std::string_view instruction) {
  std::string note =
      english ? fmt::format("【Resume】The previous run was paused at the tool-round limit ({} tool calls this run; {} "
                            "files written so far",
                            tool_calls_this_run, progress.files_written.size())
              : fmt::format("【续跑】上一轮因工具轮次上限被暂停（本次已调用 {} 次工具，共落盘 {} 个文件",
                            tool_calls_this_run, progress.files_written.size());
  if (!progress.files_written.empty())
    note += fmt::format(fmt::runtime(english ? ": {}" : "：{}"), join(progress.files_written, " / "));
  note += english ? "). The task goal is unchanged; continue and **do not redo what is already done**."
                  : "）。任务目标不变；接着做，**不要重做已完成的部分**。";
  const std::string_view trimmed = base::trim_unicode_space(instruction);
  if (!trimmed.empty())
    note += fmt::format(fmt::runtime(english ? "\nInstruction from the main agent: {}" : "\n主 Agent 的指示：{}"), trimmed);
  return note;
}

}  // namespace zelt::delegation
