#include "ai/slash/slash_listings.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "ai/session/delegation/authorization.hpp"
#include "ai/session/session.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::slash {
namespace {

// Organisations and profiles of a small project, as the owning subsystems would give them.
class FakeServices : public SlashServices {
 public:
  Result<std::vector<AgentEntry>> builtin_agent_profiles(session::Session&) override {
    return std::vector<AgentEntry>{{"assistant", "助手"}, {"developer", "开发者"}};
  }
  Result<std::vector<std::string>> org_names(session::Session&, std::string_view) override { return orgs; }
  Result<OrgFacts> load_org(session::Session&, std::string_view, std::string_view id) override {
    if (id == "gone") return std::unexpected(Error("目录不存在"));
    return OrgFacts{{"developer"}, true};
  }
  std::vector<std::string> orgs{"acme", "labs"};
};

TEST(TeamTexts, ListAndDetail) {
  EXPECT_EQ(team_list_text({}), "（项目内没有团队；用 `/team create <id> <名称>` 创建）");
  EXPECT_EQ(team_list_text({{.id = "t1",
                             .name = "核心",
                             .coordinator = "lead",
                             .role_count = 3,
                             .progress = {.total = 4, .done = 1, .running = 2, .review = 1, .attempts = 5}}}),
            "团队 1 个：\n- `t1` 核心 · 协调 lead · 角色 3 · ✓ 1/4 · ▶ 2 · ⛔ 0 · 🔍 1 · attempts 5");

  agent_org::TeamDetail detail{.id = "t1", .name = "核心", .coordinator = "lead", .roles = {{.name = "dev"}, {.name = "qa"}}};
  for (int i = 0; i < 12; ++i)
    detail.items.push_back({.id = "w" + std::to_string(i), .title = "题", .role = "dev", .status = "todo"});
  const std::string text = team_detail_text(detail);
  EXPECT_TRUE(text.starts_with("团队 `t1`（核心）\n协调: lead\n角色 2 个: dev, qa\n进度: ✓ 0/0 · ▶ 0 · ⛔ 0 · 🔍 0 · attempts 0\n工作项 12 条\n- [todo] `w0` 题（role dev）"));
  EXPECT_NE(text.find("`w7`"), std::string::npos);
  EXPECT_EQ(text.find("`w8`"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n… 另有 4 条"));
}

TEST(OrgBindingText, BoundUnboundAndGone) {
  FakeServices services;
  session::Session session;
  session.config.prompt_language = config::PromptLanguage::Zh;
  EXPECT_EQ(org_binding_text(session, services), "未设置项目根，无法使用 Agent Org。");
  session.config.project_root = "/p";
  EXPECT_EQ(org_binding_text(session, services),
            "当前会话绑定: 无（多 org 项目请 /org <id>）\n可用 org: acme, labs\n用法: /org <id> 绑定 · /org off 解绑");
  session.org_id = "gone";
  EXPECT_EQ(org_binding_text(session, services),
            "当前会话绑定: gone\n可用 org: acme, labs\n⚠️ 绑定 `gone` 在当前项目不可用（目录不存在）；按未绑定处理。\n"
            "用法: /org <id> 绑定 · /org off 解绑");
  session.org_id = "acme";
  services.orgs.clear();
  EXPECT_EQ(org_binding_text(session, services),
            "当前会话绑定: acme\n可用 org: （无，先 agent_org(action=init)）\n"
            "⚠️ 当前 Agent 不是该 org 的角色，但用量/预算仍计入绑定 org。\n预算: 已配置\n用法: /org <id> 绑定 · /org off 解绑");
}

TEST(AgentsListText, BuiltInsThenCustomOnceEach) {
  FakeServices services;
  session::Session session;
  session.agent_id = "developer";
  config::AgentProfile reused, custom;
  reused.id = "assistant";
  reused.name = "自定义助手";
  custom.id = "writer";
  custom.name = "写手";
  session.config.custom_agents = {reused, custom};
  EXPECT_EQ(agents_list_text(session, services),
            "可用 Agent：\n  assistant — 助手\n  developer — 开发者 ← 当前\n  writer — 写手\n\n切换：/agent <id>");
  EXPECT_EQ(agent_display_name(session, services), "开发者");
  session.agent_id = "writer";
  EXPECT_EQ(agent_display_name(session, services), "写手");
  session.agent_id = "nobody";
  EXPECT_EQ(agent_display_name(session, services), "nobody");
}

TEST(SlashServicesBuiltIns, RecordTheTeamJournalAndSayNotInThisBuild) {
  testing::ScopedTempDir project;
  session::Session session;
  session.config.project_root = project.path().string();
  session.config.prompt_language = config::PromptLanguage::Zh;
  // A team action lands in the team's journal with the source "slash"; a refused one says why.
  EXPECT_EQ(record_team_admin_action(session, "t1", " create "), std::nullopt);
  const std::string journal = testing::read_file(project.path() / ".zelt-agent/org/t1/journal.jsonl");
  EXPECT_NE(journal.find(R"({"action":"create","event":"admin_action","org_id":"t1","source":"slash","ts":")"),
            std::string::npos)
      << journal;
  EXPECT_EQ(record_team_admin_action(session, "t1", " "), std::optional<std::string>("管理动作名不能为空且不超过 120 字符"));
  // The built-in profiles come from the agents library; "assistant" is one of them.
  const auto builtins = slash_services().builtin_agent_profiles(session);
  ASSERT_TRUE(builtins.has_value());
  EXPECT_TRUE(std::any_of(builtins->begin(), builtins->end(), [](const AgentEntry& e) { return e.id == "assistant"; }));

  // The neighbours of later batches: nothing pending or approved, nothing changed, no success.
  SlashServices& services = slash_services();
  EXPECT_TRUE(services.pairing_status().pending.empty());
  EXPECT_TRUE(services.pairing_status().approved.empty());
  EXPECT_FALSE(services.approve_pairing("telegram:1"));
  EXPECT_FALSE(services.reject_pairing("telegram:1"));
  EXPECT_FALSE(services.revoke_pairing("telegram:1"));
  EXPECT_EQ(services.approve_all_pairings(), std::nullopt);
  EXPECT_EQ(services.mcp_pool_status_text(session, std::nullopt), "MCP 未启用（task.mcp.enabled=false）");
  EXPECT_EQ(services.resolve_agent_mcp_servers(session, std::nullopt), "MCP 已关闭，连接池已清空。");
  // Delegation consent is the session's own: the slash answer and a plain reply both set it.
  EXPECT_EQ(services.set_session_delegation(session, true, "slash"), delegation::kDelegationAllowedReply);
  EXPECT_TRUE(delegation::delegation_allowed(session));
  EXPECT_EQ(services.handle_delegation_auth_reply(session, "独立执行"), delegation::kDelegationDeniedReply);
  EXPECT_EQ(session.delegation_auth.state, delegation::DelegationAuthState::Denied);
  EXPECT_EQ(services.handle_delegation_auth_reply(session, "随便聊聊"), std::nullopt);
}

}  // namespace
}  // namespace zelt::slash
