#include "ai/session/delegation/guard.hpp"

#include <fmt/format.h>

#include "ai/agents/agent_resolution.hpp"
#include "ai/provider/routing/turn_routing.hpp"
#include "ai/session/agent_prompt.hpp"
#include "ai/session/delegation/delegation_services.hpp"
#include "ai/session/message_text.hpp"
#include "ai/session/session.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::delegation {

namespace {

constexpr std::size_t kTaskCharsInSummary = 2000;

std::string base_prompt(const session::Session& session, std::string_view agent_id) {
  if (auto prompt = session::build_agent_identity_prompt(session.config, agent_id, std::nullopt)) return *prompt;
  if (auto profile = agents::resolve_agent_profile(agent_id, session.config.custom_agents, session.config.prompt_language))
    return profile->system_prompt;
  return {};
}

}  // namespace

std::string delegation_guard_text(config::PromptLanguage language, const GuardFigures& f) {
  const std::uint64_t left = f.calls_used >= f.call_budget ? 0 : f.call_budget - f.calls_used;
  if (language == config::PromptLanguage::En)
    return fmt::format(
        "\n# Delegation Guard\n"
        "- You are a background agent executing a delegated task; this is round {}/{}\n"
        "- You may call up to {} tools; {} used ({} left)\n"
        "- Prefer read-only tools to gather info; stop calling tools and give the final answer once you have enough\n"
        "- Same tool + same arguments at most once; a 2nd attempt is blocked by the system\n"
        "- At ~80% of budget, stop starting new sub-goals and produce a handoff summary\n"
        "- If key information is missing or unavailable, state clearly what is missing; do not keep searching\n"
        "- Final reply MUST be ≤8 lines in this exact shape: STATUS: done|partial|blocked; ARTIFACTS: paths or none; "
        "VERIFICATION: commands/results or none; BLOCKERS: ... or none; NEXT: ... or none\n"
        "- Do not paste long logs or whole files; write details to a file in the worktree and give the parent the path\n"
        "- When done, update task status with update_workflow(mode=task)\n"
        "- Your reply will be shown to the user as the delegation result",
        f.round, f.round_budget, f.call_budget, f.calls_used, left);
  return fmt::format(
      "\n# 委派任务约束 (Delegation Guard)\n"
      "- 你是被委派执行后台任务的后台 Agent，当前第 {}/{} 轮\n"
      "- 最多可调用 {} 次工具，已使用 {} 次（剩余 {} 次）\n"
      "- 优先使用只读工具获取信息，信息足够后立即停止调用工具并输出最终答案\n"
      "- 同一工具 + 同一参数最多调用 1 次，第 2 次会被系统拦截\n"
      "- 预算用到约 80% 时停止开新子目标，先收尾并输出可交接摘要\n"
      "- 如果关键信息缺失或无法获取，明确告知缺少什么，不要反复搜索\n"
      "- 最终回复必须 ≤8 行，按固定字段：STATUS: done|partial|blocked；ARTIFACTS: 路径或 none；VERIFICATION: "
      "命令/结果或 none；BLOCKERS: 阻塞或 none；NEXT: 下一步或 none\n"
      "- 不要粘贴长日志或整段文件；细节写 worktree 文件，父 Agent 只读路径\n"
      "- 完成后请用 update_workflow(mode=task) 更新任务状态\n"
      "- 你的回复将作为委派结果展示给用户",
      f.round, f.round_budget, f.call_budget, f.calls_used, left);
}

GuardFigures guard_figures(const ActiveDelegation& delegation, const config::AgentTaskSettings& settings) {
  return {delegation.tool_rounds + 1, round_limit(delegation, settings), delegation.max_tool_calls,
          delegation.total_tool_calls};
}

RoundItem prepare_delegation_round_job(session::Session& session, std::string_view map_key,
                                       const ActiveDelegation& delegation) {
  RoundItem job;
  job.key = std::string(map_key);
  job.agent_id = delegation.agent_id;
  job.allowed_tools = delegation.role_tools;
  job.control = delegation.control;
  if (stop_requested(*delegation.control)) return job;

  std::string prompt = base_prompt(session, delegation.agent_id);
  prompt += delegation_guard_text(session.config.prompt_language, guard_figures(delegation, session.config.task));
  const std::string_view summary = base::trim_unicode_space(delegation.rolling_summary);
  if (!summary.empty()) {
    prompt += "\n\n## 委派上下文摘要（较早轮次已压缩，请据此接续；需要原始证据时先读文件/检索）\n";
    prompt += summary;
    prompt += "\n\n## 当前委派任务（以这条为准）\n";
    prompt += base::prefix_chars(delegation.task, kTaskCharsInSummary);
  }
  if (session.config.task.delegation.inherit_mcp_toolsets) {
    const std::string mcp = delegation_services(session).mcp_toolset_section(session);
    if (!mcp.empty()) prompt += "\n\n" + mcp;
  }
  job.system_prompt = std::move(prompt);
  job.messages = delegation.api_messages;

  provider::DelegatedTask task;
  task.agent = delegation.agent_id;
  task.text = delegation.task;
  task.messages = delegation.messages();
  job.model = provider::route_delegation_model(session.config, task, [](std::span<const chat::ChatMessage> m) {
    return session::estimate_tokens(m);
  });
  return job;
}

}  // namespace zelt::delegation
