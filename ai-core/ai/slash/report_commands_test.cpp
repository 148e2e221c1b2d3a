#include "ai/slash/report_commands.hpp"

#include <gtest/gtest.h>

#include "ai/session/model_step.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/slash/slash_executor.hpp"
#include "i18n/localisation.hpp"

namespace zelt::slash {
namespace {

std::size_t line_count(std::string_view text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1; }

class RouteServices : public session::SessionServices {
 public:
  std::optional<session::TurnModelRoute> route;
  std::optional<session::TurnRoutingInput> input;
  std::optional<session::TurnModelRoute> turn_model_route(const session::Session&) override { return route; }
  std::optional<session::TurnRoutingInput> turn_routing_input(const session::Session&) override { return input; }
};

class ReportCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.config.prompt_language = config::PromptLanguage::Zh;
    session_.services = services_;
    i18n::set_current_locale(*i18n::LanguageTag::parse("zh-CN"));
  }
  void TearDown() override { i18n::set_current_locale(*i18n::LanguageTag::parse("en-US")); }
  std::string run(SlashCommand command, std::optional<std::string_view> source = std::nullopt) {
    return run_slash_command(session_, std::move(command), source);
  }
  std::shared_ptr<RouteServices> services_ = std::make_shared<RouteServices>();
  session::Session session_;
};

TEST_F(ReportCommandsTest, StatusHasAContextLineOnlyWithMemory) {
  session_.conversation_id = "c-1";
  session_.conversation.turn_count = 3;
  session_.mutable_history().push_back(chat::text_message("user", "你好世界"));
  session_.pending_tool_calls.resize(2);
  const std::string on = run(cmd::Status{});
  EXPECT_EQ(line_count(on), 8u) << on;
  EXPECT_TRUE(on.starts_with("Agent：")) << on;
  EXPECT_TRUE(on.ends_with("\n话题：c-1\n回合：3\n计划：—\n计划模式：关\n待确认工具：2\n记忆：true\n上下文：4 字符")) << on;

  session_.config.memory.enabled = false;
  const std::string off = run(cmd::Status{});
  EXPECT_EQ(line_count(off), 7u) << off;
  EXPECT_TRUE(off.ends_with("\n记忆：false")) << off;
}

TEST_F(ReportCommandsTest, StatusPlanLineShowsAWaitingPlanFirst) {
  const struct {
    bool pending, approved, plan_first;
    const char* plan;
    const char* mode;
  } cases[] = {
      {true, true, false, "计划：待审批", "计划模式：关"},
      {false, true, true, "计划：已批准", "计划模式：开"},
      {false, false, false, "计划：—", "计划模式：关"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plan);
    session_.plan_pending = c.pending;
    session_.plan_approved = c.approved;
    session_.config.plan_first_enabled = c.plan_first;
    const std::string status = run(cmd::Status{});
    EXPECT_NE(status.find(std::string("\n") + c.plan + "\n" + c.mode + "\n"), std::string::npos) << status;
  }
}

TEST_F(ReportCommandsTest, BudgetLevels) {
  const struct {
    double cost, usd;
    std::uint64_t tokens, token_budget;
    int level;
  } cases[] = {
      {0, 0, 799, 1000, 0}, {0, 0, 800, 1000, 1}, {0, 0, 1001, 1000, 2}, {0, 0, 1000, 1000, 1},
      {0.7999, 1.0, 0, 0, 0}, {1.0, 1.0, 0, 0, 1},  {1.0001, 1.0, 0, 0, 2},
      {0.5, 1.0, 799, 1000, 0}, {0.5, 1.0, 800, 1000, 1}, {0.8, 1.0, 10, 1000, 1}, {0.1, 1.0, 1001, 1000, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.cost << "/" << c.usd << " " << c.tokens << "/" << c.token_budget);
    EXPECT_EQ(task_budget_level(c.cost, c.usd, c.tokens, c.token_budget), c.level);
  }
}

TEST_F(ReportCommandsTest, CostWithoutSpendingOrBudget) {
  EXPECT_EQ(run(cmd::Cost{}),
            "💰 成本状态\n本会话：0 tokens · $0.0000（日 0 / 月 0）\n上一轮：输入 0 / 输出 0 tokens · $0.0000\n"
            "任务预算：未设上限（task_budget_usd / task_budget_tokens = 0）\n");
  EXPECT_TRUE(run(cmd::Cost{}, "telegram:1").starts_with("💰 成本状态（远程只读）\n"));
}

TEST_F(ReportCommandsTest, CostWithBudgetRouteEffortEscalationAndRoutingInput) {
  session_.usage.ledger.session.total_tokens = 800;
  session_.usage.ledger.daily.total_tokens = 1200;
  session_.usage.ledger.monthly.total_tokens = 9000;
  session_.usage.ledger.estimated_cost_usd = 0.25;
  session_.turn_usage = {.prompt_tokens = 500, .completion_tokens = 300, .estimated_cost_usd = 0.123456};
  session_.config.task.model_routing.task_budget_tokens = 1000;
  session_.config.task.model_routing.auto_effort = true;
  session_.routing.effort_level = config::Effort::High;
  session_.conversation.escalation_history.push_back({.reason = "consecutive tool failures"});
  services_->route = session::TurnModelRoute{"gpt-4o", "主力", "policy"};
  services_->input = session::TurnRoutingInput{"修复构建", 1234};
  EXPECT_EQ(run(cmd::Cost{}),
            "💰 成本状态\n本会话：800 tokens · $0.2500（日 1200 / 月 9000）\n上一轮：输入 500 / 输出 300 tokens · $0.1235\n"
            "任务预算：$0.2500/0.0000 · 800 / 1000 tokens · 接近上限\n本轮模型：gpt-4o（主力 · policy）\n自动 effort：high\n"
            "失败升级：默认档案 → 已升级（consecutive tool failures）\n路由输入：修复构建 · 估算 1234 tokens\n");

  // With the efforts of a record the line names them, and a profile change shows its target.
  session_.conversation.escalation_history.push_back(
      {.from_profile = "快速", .to_profile = "强力", .from_effort = "low", .to_effort = "high", .reason = "verify"});
  const std::string cost = run(cmd::Cost{});
  EXPECT_NE(cost.find("失败升级：快速 → 强力（verify）\n升级 effort：low → high\n"), std::string::npos) << cost;
}

// With the built-in services the route lines are those of the message the inbound pipeline
// routed: a pinned usable profile is the user's choice.
TEST(CostCommand, TheRouteOfTheRoutedMessage) {
  session::Session session;
  session.agent_id = "assistant";
  session.conversation_id = "c-1";
  config::ApiProfile pinned = config::new_api_profile("p2", "主力");
  pinned.base_url = "https://api.example.test/v1";
  pinned.api_key = "sk-test";
  pinned.model = "model-2";
  session.config.api_profiles = {config::new_api_profile("p1", "默认"), pinned};
  session.config.task.model_routing.allow_team_overrides = true;
  session.routing.pinned_profile = "p2";
  session::process_inbound_message(session, "修复 parser\n的空行解析", {}, 0);
  const std::string cost = run_slash_command(session, cmd::Cost{}, std::nullopt);
  EXPECT_NE(cost.find("\n本轮模型：model-2（主力 · user_pin）\n"), std::string::npos) << cost;
  const std::string input = "\n路由输入：修复 parser 的空行解析 · 估算 ";
  EXPECT_NE(cost.find(input), std::string::npos) << cost;
  EXPECT_EQ(session.routing.routed_profile, "p2");

  // A message that is not routed shows neither line.
  session.config.task.model_routing.allow_team_overrides = false;
  session::process_inbound_message(session, "再来", {}, 0);
  const std::string plain = run_slash_command(session, cmd::Cost{}, std::nullopt);
  EXPECT_EQ(plain.find("本轮模型"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("路由输入"), std::string::npos) << plain;
}

TEST_F(ReportCommandsTest, McpAndConfigGoThroughTheirServices) {
  // MCP is off in the session's configuration: the pool says so, and its reload empties it.
  EXPECT_EQ(run(cmd::Mcp{McpAction::List}), "MCP 未启用（task.mcp.enabled=false）");
  EXPECT_EQ(run(cmd::Mcp{McpAction::Reload}), "MCP 已关闭，连接池已清空。");
  EXPECT_TRUE(run(cmd::Config{}).starts_with("✅ 已热加载配置（模型="));
}

}  // namespace
}  // namespace zelt::slash
