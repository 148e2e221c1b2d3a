#include "ai/session/delegation/guard.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/session/delegation/delegation_services.hpp"
#include "ai/session/session.hpp"
#include "base/utf8.hpp"

namespace zelt::delegation {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
    lines.push_back(text.substr(from, at - from));
  lines.push_back(text.substr(from));
  return lines;
}

class McpSection final : public DelegationServices {
 public:
  std::string section;
  std::string mcp_toolset_section(session::Session&) override { return section; }
};

ActiveDelegation delegation_of(std::string agent) {
  ActiveDelegation d;
  d.agent_id = std::move(agent);
  d.map_key = d.agent_id + ":call_1";
  d.task = "整理 README";
  chat::ChatMessage m;
  m.role = "user";
  m.content = "整理 README";
  d.mutable_messages().push_back(m);
  return d;
}

TEST(DelegationGuardTest, EnglishGuardLineByLine) {
  const std::string guard = delegation_guard_text(config::PromptLanguage::En, {1, 32, 24, 30});
  const std::vector<std::string> expected = {
      "",
      "# Delegation Guard",
      "- You are a background agent executing a delegated task; this is round 1/32",
      "- You may call up to 24 tools; 30 used (0 left)",
      "- Prefer read-only tools to gather info; stop calling tools and give the final answer once you have enough",
      "- Same tool + same arguments at most once; a 2nd attempt is blocked by the system",
      "- At ~80% of budget, stop starting new sub-goals and produce a handoff summary",
      "- If key information is missing or unavailable, state clearly what is missing; do not keep searching",
      "- Final reply MUST be ≤8 lines in this exact shape: STATUS: done|partial|blocked; ARTIFACTS: paths or none; "
      "VERIFICATION: commands/results or none; BLOCKERS: ... or none; NEXT: ... or none",
      "- Do not paste long logs or whole files; write details to a file in the worktree and give the parent the path",
      "- When done, update task status with update_workflow(mode=task)",
      "- Your reply will be shown to the user as the delegation result"};
  EXPECT_EQ(lines_of(guard), expected);
}

TEST(DelegationGuardTest, ChineseGuardLineByLine) {
  const std::string guard = delegation_guard_text(config::PromptLanguage::Zh, {3, 10, 40, 12});
  const std::vector<std::string> expected = {
      "",
      "# 委派任务约束 (Delegation Guard)",
      "- 你是被委派执行后台任务的后台 Agent，当前第 3/10 轮",
      "- 最多可调用 40 次工具，已使用 12 次（剩余 28 次）",
      "- 优先使用只读工具获取信息，信息足够后立即停止调用工具并输出最终答案",
      "- 同一工具 + 同一参数最多调用 1 次，第 2 次会被系统拦截",
      "- 预算用到约 80% 时停止开新子目标，先收尾并输出可交接摘要",
      "- 如果关键信息缺失或无法获取，明确告知缺少什么，不要反复搜索",
      "- 最终回复必须 ≤8 行，按固定字段：STATUS: done|partial|blocked；ARTIFACTS: 路径或 none；VERIFICATION: "
      "命令/结果或 none；BLOCKERS: 阻塞或 none；NEXT: 下一步或 none",
      "- 不要粘贴长日志或整段文件；细节写 worktree 文件，父 Agent 只读路径",
      "- 完成后请用 update_workflow(mode=task) 更新任务状态",
      "- 你的回复将作为委派结果展示给用户"};
  EXPECT_EQ(lines_of(guard), expected);
}

TEST(DelegationGuardTest, FiguresFromTheDelegationAndTheSettings) {
  struct Case {
    std::uint64_t tool_rounds, own_round_limit;
    std::size_t session_rounds;
    std::uint64_t max_calls, used;
    GuardFigures expected;
  };
  const std::vector<Case> cases = {
      {0, 0, 8, 24, 30, {1, 32, 24, 30}},  // the default of 8 gives 32 rounds; no calls left
      {4, 0, 3, 64, 10, {5, 3, 64, 10}},   // below 4 rounds: 3
      {9, 12, 8, 24, 24, {10, 12, 24, 24}},
      {0, 0, 20, 1, 0, {1, 20, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool_rounds);
    ActiveDelegation d = delegation_of("developer");
    d.tool_rounds = c.tool_rounds;
    d.max_tool_rounds = c.own_round_limit;
    d.max_tool_calls = c.max_calls;
    d.total_tool_calls = c.used;
    config::AgentTaskSettings settings;
    settings.max_tool_rounds = c.session_rounds;
    const GuardFigures f = guard_figures(d, settings);
    EXPECT_EQ(f.round, c.expected.round);
    EXPECT_EQ(f.round_budget, c.expected.round_budget);
    EXPECT_EQ(f.call_budget, c.expected.call_budget);
    EXPECT_EQ(f.calls_used, c.expected.calls_used);
  }
}

TEST(DelegationGuardTest, RoundJobPromptSections) {
  struct Case {
    std::string name;
    std::string summary;
    std::string task;
    std::string mcp;
    bool inherit_mcp;
    std::string expected_tail;  // what follows the guard
  };
  const std::string long_task = std::string(2999, 'x') + "终";
  const std::string cut_task = std::string(2000, 'x');
  std::string han_task;
  for (int i = 0; i < 3000; ++i) han_task += "任";
  std::string han_cut;
  for (int i = 0; i < 2000; ++i) han_cut += "任";
  const std::string head = "\n\n## 委派上下文摘要（较早轮次已压缩，请据此接续；需要原始证据时先读文件/检索）\n";
  const std::string task_head = "\n\n## 当前委派任务（以这条为准）\n";
  const std::vector<Case> cases = {
      {"no summary", "", "t", "", true, ""},
      {"blank summary", " \n\u3000", "t", "", true, ""},
      {"summary and task", "  已读 a.cpp  ", "修 bug", "", true, head + "已读 a.cpp" + task_head + "修 bug"},
      {"long task", "s", long_task, "", true, head + "s" + task_head + cut_task},
      {"long han task", "s", han_task, "", true, head + "s" + task_head + han_cut},
      {"mcp section", "", "t", "## MCP\nfs", true, "\n\n## MCP\nfs"},
      {"mcp not inherited", "", "t", "## MCP\nfs", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session::Session s;
    s.config.prompt_language = config::PromptLanguage::Zh;
    s.config.task.delegation.inherit_mcp_toolsets = c.inherit_mcp;
    auto services = std::make_shared<McpSection>();
    services->section = c.mcp;
    s.delegation_services = services;
    ActiveDelegation d = delegation_of("no-such-agent");
    d.rolling_summary = c.summary;
    d.task = c.task;
    d.max_tool_calls = 24;
    const RoundItem job = prepare_delegation_round_job(s, d.map_key, d);
    // No identity and no profile: the prompt is the guard and what follows it.
    const std::string guard = delegation_guard_text(config::PromptLanguage::Zh, guard_figures(d, s.config.task));
    EXPECT_EQ(job.system_prompt, guard + c.expected_tail);
    EXPECT_TRUE(base::is_valid_utf8(job.system_prompt));
    EXPECT_EQ(job.key, d.map_key);
    EXPECT_EQ(*job.messages, d.messages());
  }
}

TEST(DelegationGuardTest, StoppedDelegationGetsAnEmptyJob) {
  session::Session s;
  ActiveDelegation d = delegation_of("developer");
  d.role_tools = std::vector<std::string>{"read_file"};
  request_stop(*d.control);
  const RoundItem job = prepare_delegation_round_job(s, d.map_key, d);
  EXPECT_EQ(job.key, d.map_key);
  EXPECT_EQ(job.agent_id, "developer");
  EXPECT_EQ(job.allowed_tools, d.role_tools);
  EXPECT_EQ(job.control, d.control);  // shared, not copied
  EXPECT_TRUE(job.system_prompt.empty());
  EXPECT_TRUE(job.messages->empty());
  EXPECT_EQ(job.model, std::nullopt);
}

TEST(DelegationGuardTest, RunningJobStartsWithTheAgentsOwnPrompt) {
  session::Session s;
  config::AgentProfile mine;
  mine.id = "my-helper";
  mine.name = "Helper";
  mine.system_prompt = "You help.";
  s.config.custom_agents = {mine};
  ActiveDelegation d = delegation_of("my-helper");
  d.role_tools = std::vector<std::string>{"grep"};
  const RoundItem job = prepare_delegation_round_job(s, d.map_key, d);
  const auto guard_at = job.system_prompt.find(lines_of(delegation_guard_text(s.config.prompt_language, {}))[1]);
  ASSERT_NE(guard_at, std::string::npos);
  EXPECT_GT(guard_at, 1u);  // the agent's own prompt comes first
  EXPECT_EQ(job.system_prompt[guard_at - 1], '\n');
  EXPECT_EQ(job.allowed_tools, d.role_tools);
  EXPECT_EQ(job.control, d.control);
}

}  // namespace
}  // namespace zelt::delegation
