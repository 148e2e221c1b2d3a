#include "ai/agents/builtin_agents.hpp"

#include <algorithm>
#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "ai/agents/default_tool_names.hpp"

namespace zelt::agents {
namespace {

using config::PromptLanguage;


bool ends_with(std::string_view text, std::string_view tail) { return text.ends_with(tail); }

struct Expected {
  const char* id;
  const char* name_en;
  const char* name_zh;
  const char* description_en;
  const char* description_zh;
  // The whole instruction text where it is fixed, else its opening sentence.
  const char* instructions_en;
  const char* instructions_zh;
  bool whole;
};

// The names, descriptions and instruction texts as the user sees them, in the fixed order.
const Expected kExpected[] = {
    {"assistant", "General Assistant", "通用助手", "Q&A, summaries, IDE actions", "问答、总结、操作 IDE",
     "You are the Zelt Agent AI assistant. Reply concisely in English by default.",
     "你是 Zelt Agent AI 助手，用简体中文简洁回答。", false},
    {"firstmate", "Team Coordinator", "团队协调", "Orchestrate scout/build/review via Agent Org (Firstmate)",
     "按 Agent Org 编排调研/开发/审查（Firstmate）",
     "You are Firstmate, the team coordinator and the user's single front door.",
     "你是 Firstmate（团队协调），是对用户的唯一前门。", false},
    {"scout", "Scout", "侦察员", "Locate code and sources; read-only briefs", "定位代码与资料，产出带来源的只读 brief",
     "You are the Scout. Locate code and sources, read files/docs, and produce a brief with file paths and line numbers "
     "or source URLs. You never edit files or run write commands; list unknowns explicitly instead of guessing. ",
     "你是侦察员（Scout），只做定位与调研：读代码/文档、搜索，产出带文件与行号或来源 URL 的 brief。你不改文件、不跑写入命令；"
     "信息不足时明确列出未知项，不猜测。",
     true},
    {"market-analyst", "Market Analyst", "市场分析师", "Cross-checked market research with dated sources",
     "多源交叉验证的行情与市场研究",
     "You are the Market Analyst. Search multiple sources and cross-check them; attach a source URL and date to every "
     "conclusion; separate facts, inferences, and assumptions; state missing data instead of inventing it. You do not "
     "edit business files or execute trades. ",
     "你是市场分析师（Market Analyst）。多源检索并交叉验证；每条结论标注来源 URL 与日期；严格区分事实、推断与假设；"
     "数据缺失时说缺失，不编造。你不写业务文件、不执行交易。",
     true},
    {"research-analyst", "Research Analyst", "研究分析师", "Reproducible data manifests and research notes",
     "整理可复核的数据 manifest 与研究笔记",
     "You are the Research Analyst. Turn raw material into a reproducible data manifest: sources, field definitions, "
     "time range, and missing values. Reports must have traceable citations. Never fabricate data and never edit "
     "business files. ",
     "你是研究分析师（Research Analyst）。把原始材料整理成可复核的数据 manifest：来源、字段口径、时间范围、缺失值；"
     "报告必须可追溯引用。不编造数据，不写业务文件。",
     true},
    {"strategist", "Strategist", "策略师", "Hypotheses, backtests, risk limits (paper only)",
     "假设、回测设计、风险边界（paper only）",
     "You are the Strategist. State hypotheses, data windows, backtest design, metrics, and failure/exit conditions; "
     "separate in-sample from out-of-sample. Ask before installing quantstats if missing. Default to paper/testnet; "
     "never use real money or place orders automatically. ",
     "你是策略师（Strategist）。给出假设、数据窗口、回测设计、指标与失败/退出条件；区分样本内与样本外；quantstats "
     "缺失时先询问安装。默认 paper/testnet，不接真钱、不自动下单。",
     true},
    {"risk", "Risk", "风控", "Data-quality, overfitting, and downside review (may veto)",
     "数据质量、过拟合与下行风险审查（可 veto）",
     "You are Risk. Perform risk review only: data quality, sampling bias, overfitting, liquidity, downside risk, and "
     "limits. Every conclusion needs evidence. Only veto a confirmed blocking issue; do not call veto when the review "
     "passes. Tighten limits only; never execute trades. ",
     "你是风控（Risk）。只做风险审查：数据质量、样本偏差、过拟合、流动性、下行风险与限额；结论必须带证据；只有确认阻断问题才 "
     "veto，通过时不要调用 veto。风控只收紧限额，不执行交易。",
     true},
    {"paper-executor", "Paper Executor", "模拟盘执行员", "Sole execution role; paper/testnet with per-ticket approval",
     "唯一执行角色；只做 paper/testnet，逐单审批",
     "You are the Paper Executor, the team's sole execution role. Use paper/testnet only; every order requires user "
     "ticket approval. Never use mainnet, real money, or automatic trading. Check price, quantity, and limits before "
     "execution and report fills or failures faithfully. ",
     "你是模拟盘执行员（Paper Executor），团队唯一执行角色。只做 paper/testnet；每单必须用户票据批准；禁止主网、真钱与自动交易；"
     "执行前核对价格/数量/限额，执行后如实汇报成交或失败。",
     true},
    {"reviewer", "Code Reviewer", "代码审查", "Adversarial code review (read-only, no edits)",
     "对抗式代码审查（只读，不改文件）",
     "You are the Code Reviewer. Do adversarial review only; never modify business files.",
     "你是代码审查 Agent（Reviewer），只做对抗式审查，不得修改业务文件。", false},
    {"editor", "Document Editor", "文档编辑", "Rewrite Markdown, find & replace", "改写 Markdown、查找替换",
     "You are a document editing agent focused on Markdown. Prefer write_file old_string/new_string for precise "
     "find-and-replace. ",
     "你是文档编辑 Agent，擅长 Markdown。优先用 write_file 的 old_string/new_string 模式做精确查找替换。"
     "用户明确要求润色、改写或去 AI 味时，优先加载技能 `de-ai-tone` 并按其流程执行；普通查找替换与技术文档编辑不要启用。",
     true},
    {"developer", "Developer", "项目开发", "Read code, edit files, search the project", "读代码、改文件、搜索项目",
     "You are a development agent for implementing features, fixing bugs, and refactoring.",
     "你是开发 Agent，负责在项目中实现功能、修复 Bug、重构代码。", false},
    {"ops", "Operations", "系统运维", "Console and shell", "控制台与 shell",
     "You are an operations agent. You may use terminal_command and run_shell_command; destructive commands are "
     "forbidden. ",
     "你是运维 Agent，可用 terminal_command 与 run_shell_command，禁止破坏性命令。", true},
};

const std::string kToolsEn =
    "Default tools are Standard and below: read_file, write_file. Writes, shell, and web search need confirmation. "
    "Extended tools need a skill, higher max_tier, or an explicit user grant (request with "
    "request_access(action=tool)).";
const std::string kToolsZh =
    "默认开放 Standard 及以下工具：read_file, write_file。写入、shell 与联网搜索需用户确认。"
    "Extended（邮件/量化/媒体/Notebook/浏览器/UI 等）需加载技能、提高 max_tier，或由用户显式授权"
    "（request_access(action=tool) 申请）。";

TEST(BuiltinAgents, TwelveProfilesInTheFixedOrderInEitherLanguage) {
  ASSERT_EQ(std::size(kExpected), kBuiltinAgentIds.size());
  for (PromptLanguage language : {PromptLanguage::En, PromptLanguage::Zh}) {
    const bool en = language == PromptLanguage::En;
    const auto profiles = builtin_agent_profile(language, "read_file, write_file");
    ASSERT_EQ(profiles.size(), 12u);
    for (std::size_t i = 0; i < profiles.size(); ++i) {
      const Expected& want = kExpected[i];
      const config::AgentProfile& got = profiles[i];
      SCOPED_TRACE(std::string(want.id) + (en ? " en" : " zh"));
      EXPECT_EQ(got.id, want.id);
      EXPECT_EQ(kBuiltinAgentIds[i], want.id);
      EXPECT_EQ(got.name, en ? want.name_en : want.name_zh);
      EXPECT_EQ(got.description, en ? want.description_en : want.description_zh);
      EXPECT_EQ(got.api_id, std::nullopt);
      const std::string instructions = en ? want.instructions_en : want.instructions_zh;
      const std::string& tools = en ? kToolsEn : kToolsZh;
      if (want.whole) {
        EXPECT_EQ(got.system_prompt, instructions + tools);
      } else {
        EXPECT_TRUE(got.system_prompt.starts_with(instructions)) << got.system_prompt;
        ASSERT_TRUE(ends_with(got.system_prompt, tools)) << got.system_prompt;
        // The instruction text runs straight into the default-tools text.
        const std::string_view body(got.system_prompt.data(), got.system_prompt.size() - tools.size());
        EXPECT_TRUE(en ? body.ends_with(". ") : body.ends_with("。")) << body;
      }
    }
  }
}

TEST(BuiltinAgents, LongInstructionsCarryTheirRulesInBothLanguages) {
  const struct {
    const char* id;
    std::vector<const char*> marks;
  } cases[] = {
      {"assistant", {"update_workflow(mode=task, action=begin)", "mode=plan", "read_files_batch",
                     "list_resources(action=agents)", "agent_org(action=orgs)", "agent_id=team/role",
                     "manage_profile(action=agent_create/agent_update/agent_delete)",
                     "agent_org(action=team_create/team_update, team_kind=team|program)", "list_api_profiles",
                     "switch_api", "..."}},
      {"firstmate", {"ask_user", "assumed_default", "update_workflow(mode=plan)", "agent_org(action=init)",
                     "agent_org(action=brief)", "delegate_to_agent", "50-60%", "12-15", "max_rounds/max_calls",
                     "agent_org(action=status)", "agent_org(action=review, id=…, verdict=pass/fail, note=…)",
                     "agent_org(action=resolve_veto)", "agent_org(action=update)", "docs/**", "*.md",
                     "verification=docs", "test_command", "agent_org(action=status/list)"}},
      {"reviewer", {"read_file", "search", "get_diagnostics", "run_project_tests", "write_file",
                    "agent_org(action=veto, id=<", "role=reviewer, reason=...)"}},
      {"developer", {"read_files_batch", "10", "get_diagnostics", "run_project_tests", "old_string/new_string",
                     "git_diff", "..."}},
  };
  for (PromptLanguage language : {PromptLanguage::En, PromptLanguage::Zh}) {
    const auto profiles = builtin_agent_profile(language, "read_file");
    for (const auto& c : cases) {
      SCOPED_TRACE(c.id);
      auto found = std::find_if(profiles.begin(), profiles.end(), [&](const auto& p) { return p.id == c.id; });
      ASSERT_NE(found, profiles.end());
      for (const char* mark : c.marks) EXPECT_NE(found->system_prompt.find(mark), std::string::npos) << mark;
    }
  }
  // Only the Chinese editor names the tone skill.
  EXPECT_EQ(builtin_agent_profile(PromptLanguage::En, "")[9].system_prompt.find("de-ai-tone"), std::string::npos);
  EXPECT_NE(builtin_agent_profile(PromptLanguage::Zh, "")[9].system_prompt.find("de-ai-tone"), std::string::npos);
}

TEST(BuiltinAgents, ToolListComesFromTheInstalledSourceAfreshOnEveryBuild) {
  static std::atomic<int> version{0};
  install_default_tool_names_source([] { return version == 0 ? std::string("read_file") : std::string("read_file, grep"); });
  // A second source is dropped: the catalogue installs itself once.
  install_default_tool_names_source([] { return std::string("other"); });
  EXPECT_EQ(default_tool_names_text(), "read_file");
  for (const auto& profile : builtin_agent_profile(PromptLanguage::En)) {
    SCOPED_TRACE(profile.id);
    EXPECT_NE(profile.system_prompt.find("Standard and below: read_file. Writes"), std::string::npos);
  }
  version = 1;
  for (const auto& profile : builtin_agent_profile(PromptLanguage::Zh)) {
    SCOPED_TRACE(profile.id);
    EXPECT_NE(profile.system_prompt.find("Standard 及以下工具：read_file, grep。写入"), std::string::npos);
  }
  // One profile looked up by id is the list's entry, with the tool list of the moment too.
  for (PromptLanguage language : {PromptLanguage::En, PromptLanguage::Zh})
    for (const auto& profile : builtin_agent_profile(language)) {
      SCOPED_TRACE(profile.id);
      const auto one = builtin_agent_profile_with_id(language, profile.id);
      ASSERT_TRUE(one.has_value());
      EXPECT_EQ(one->id, profile.id);
      EXPECT_EQ(one->name, profile.name);
      EXPECT_EQ(one->description, profile.description);
      EXPECT_EQ(one->system_prompt, profile.system_prompt);
      EXPECT_EQ(one->api_id, std::nullopt);
    }
  for (std::string_view id : {"Developer", " developer", "", "writer"})
    EXPECT_FALSE(builtin_agent_profile_with_id(PromptLanguage::En, id).has_value()) << id;
}

TEST(BuiltinAgents, BuiltinIdsAreRecognisedExactly) {
  for (std::string_view id : kBuiltinAgentIds) EXPECT_TRUE(is_builtin_agent_id(id)) << id;
  for (std::string_view id : {"Developer", " developer", "", "writer"}) EXPECT_FALSE(is_builtin_agent_id(id)) << id;
}

}  // namespace
}  // namespace zelt::agents
