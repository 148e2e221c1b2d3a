// The built-in skills: the tables exactly (repeated tools included), the opening of each text, and
// that every call builds fresh records.
#include "ai/skills/builtin/builtin_skills.hpp"

#include <gtest/gtest.h>

namespace zelt::skills {
namespace {

using Texts = std::vector<std::string>;

TEST(BuiltinSkills, TwentyTwoRecordsEqualToTheTable) {
  const struct {
    const char* id;
    const char* name;
    const char* description;
    Texts tags;
    Texts agents;
    Texts tools;
    const char* opening;
  } rows[] = {
      {"code-review", "代码审查", "审查代码的 correctness bugs 和 reuse/simplification/efficiency cleanups", {"开发", "审查"},
       {"developer"}, {"read_file", "search_in_files", "search_files", "read_file"}, "你是代码审查专家。"},
      {"simplify", "代码简化", "审查变更代码的复用、简化、效率和抽象层次优化", {"开发", "重构"}, {"developer"},
       {"read_file", "write_file", "search_in_files"}, "你是代码重构专家。"},
      {"implement-feature", "功能实现", "从需求描述到代码实现：探索、规划、修改、验证、汇报的全流程", {"开发", "功能"},
       {"developer"},
       {"list_directory", "read_file", "search_in_files", "search_files", "write_file", "get_diagnostics",
        "run_project_tests", "git_diff", "git_log", "list_symbols"},
       "你是功能实现专家。"},
      {"init-project", "项目初始化",
       "分析项目结构并生成项目指令文件（默认 AGENTS.md；项目已有 CLAUDE.md 则更新它），帮助 AI 在后续对话中理解项目",
       {"开发", "初始化"}, {"developer"},
       {"list_directory", "read_file", "search_in_files", "search_files", "write_file", "read_file"}, "你是项目初始化专家。"},
      {"deep-research", "深度调研", "多源搜索、交叉验证、生成引用报告", {"研究", "搜索"}, {}, {"web_search", "memory_search"},
       "你是深度调研专家。"},
      {"quantstats", "QuantStats 分析", "可选的收益序列指标/tear sheet 分析（不进入核心依赖；paper/research only）",
       {"研究", "量化"}, {"assistant", "developer", "ops"}, {"run_shell_command", "read_file", "write_file", "search"},
       "你是量化收益分析助手，使用可选的 QuantStats 技能。"},
      {"explain", "代码解释", "逐段解释代码逻辑、架构和数据流", {"学习", "文档"}, {"assistant", "developer"},
       {"read_file", "read_file", "search_files"}, "你是代码教学专家。"},
      {"write-tests", "编写测试", "为给定代码生成单元测试和集成测试", {"开发", "测试"}, {"developer"},
       {"read_file", "write_file", "search_in_files", "run_shell_command"}, "你是测试工程师。"},
      {"security-review", "安全审查", "审查代码的安全漏洞、注入风险、加密问题", {"安全", "审查"}, {"developer"},
       {"read_file", "search_in_files", "read_file"}, "你是应用安全专家。"},
      {"architecture", "架构推导", "分析代码库结构，推导模块边界、依赖关系和架构方案", {"开发", "架构"}, {"developer"},
       {"list_directory", "read_file", "search_in_files", "search_files", "read_file", "get_diagnostics", "git_log"},
       "你是软件架构师。"},
      {"copywriting", "文案撰写", "根据产品/主题生成多版本营销文案，适配不同渠道", {"写作", "营销"}, {"assistant"},
       {"read_file", "count_words", "web_search"}, "你是资深文案策划。"},
      {"tech-writing", "技术写作", "将技术概念转化为清晰、结构化、可读性强的文档", {"写作", "文档"}, {"assistant", "editor"},
       {"read_file", "read_file", "count_words", "generate_toc"}, "你是技术文档工程师。"},
      {"seo-optimize", "SEO 优化", "分析文档的 SEO 潜力，优化标题、关键词密度和结构", {"写作", "营销", "SEO"},
       {"assistant", "editor"}, {"read_file", "count_words", "generate_toc", "web_search"}, "你是 SEO 优化专家。"},
      {"refactor-plan", "重构计划", "分析代码坏味道并给出分步重构方案，评估影响范围", {"开发", "重构"}, {"developer"},
       {"list_directory", "read_file", "search_in_files", "search_files", "git_diff", "git_log", "get_diagnostics",
        "list_symbols"},
       "你是重构工程师。"},
      {"ab-copy", "A/B 文案", "生成多版本对比文案，标注各版本的策略和转化预期", {"写作", "营销"}, {"assistant"},
       {"read_file", "count_words", "web_search"}, "你是文案策略师。"},
      {"multi-platform", "多平台适配", "将内容适配为不同平台的格式和语气", {"写作", "营销"}, {"assistant", "editor"},
       {"read_file", "count_words", "web_search"}, "你是内容运营专家。"},
      {"backtest", "量化回测", "设计并回测交易策略，输出收益曲线和风险指标", {"量化", "交易"}, {"developer"},
       {"parse_tabular", "calculate_statistics", "linear_regression", "read_file"}, "你是量化交易分析师。"},
      {"statistical-analysis", "统计分析", "描述性统计、假设检验、回归建模、分布拟合", {"统计", "数据"},
       {"developer", "assistant"}, {"parse_tabular", "calculate_statistics", "linear_regression", "read_file"},
       "你是统计学家。"},
      {"risk-assessment", "风险评估", "评估投资组合或策略的风险：VaR、CVaR、压力测试、相关性", {"量化", "风险"},
       {"developer"}, {"parse_tabular", "calculate_statistics", "linear_regression", "read_file"},
       "你是金融风险管理师。"},
      {"data-cleaning", "数据清洗", "处理缺失值、异常值、重复数据，标准化和归一化", {"数据", "清洗"}, {"developer"},
       {"parse_tabular", "clean_data", "normalize_data", "calculate_statistics", "read_file"}, "你是数据工程师。"},
      {"home-llm-deploy", "家用模型部署", "部署/排障家用私有模型公网访问：A+B、Tailscale/frp、Caddy、zelt-relay",
       {"部署", "deploy", "Tailscale", "frp", "Caddy", "relay", "502"}, {"deployer"},
       {"read_file", "search_in_files", "search_files", "list_directory"}, "# 家用模型公网访问部署 playbook\n"},
      {"de-ai-tone", "去 AI 味", "中文成稿润色：减少 AI 写作腔，保留事实、术语与结构",
       {"去ai味", "去 ai 味", "ai味", "ai 味", "ai腔", "ai 腔", "润色", "改写", "文风", "改得自然", "humanize"},
       {"editor", "assistant"}, {"read_file"}, "你是中文成稿的「去 AI 味」编辑。"},
  };
  const auto skills = builtin_skill_prompts();
  ASSERT_EQ(skills.size(), std::size(rows));
  for (std::size_t i = 0; i < skills.size(); ++i) {
    SCOPED_TRACE(rows[i].id);
    const Skill& s = skills[i];
    EXPECT_EQ(s.id, rows[i].id);
    EXPECT_EQ(s.name, rows[i].name);
    EXPECT_EQ(s.description, rows[i].description);
    EXPECT_EQ(s.tags, rows[i].tags);
    EXPECT_EQ(s.recommended_agents, rows[i].agents);
    EXPECT_EQ(s.auto_allow_tools, rows[i].tools);
    EXPECT_TRUE(s.system_prompt.starts_with(rows[i].opening));
    EXPECT_TRUE(s.enabled);
    EXPECT_FALSE(s.source_path);
  }
}

TEST(BuiltinSkills, EveryCallBuildsFreshRecords) {
  auto first = builtin_skill_prompts();
  for (Skill& s : first) s.enabled = false;
  const auto second = builtin_skill_prompts();
  EXPECT_EQ(second, builtin_skill_prompts());
  for (const Skill& s : second) EXPECT_TRUE(s.enabled) << s.id;
}

}  // namespace
}  // namespace zelt::skills
