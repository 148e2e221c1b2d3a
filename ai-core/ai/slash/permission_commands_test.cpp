#include "ai/slash/permission_commands.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "ai/session/delegation/authorization.hpp"

#include "ai/config_store/config_store.hpp"
#include "ai/permissions/permission_audit.hpp"
#include "ai/permissions/permission_auto_file.hpp"
#include "ai/permissions/tool_grants.hpp"
#include "ai/session/session.hpp"
#include "ai/slash/slash_executor.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::slash {
namespace {

class PermissionCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.config.prompt_language = config::PromptLanguage::Zh;
    for (const auto& g : permissions::list_tool_grants()) (void)permissions::revoke_tool_grant(g.grant.tool);
  }
  std::string run(SlashCommand command, std::optional<std::string_view> source = std::nullopt) {
    return run_slash_command(session_, std::move(command), source);
  }
  bool long_term(std::string_view tool) {
    for (const auto& g : permissions::list_tool_grants())
      if (g.grant.tool == tool) return true;
    return false;
  }
  session::Session session_;
};

TEST_F(PermissionCommandsTest, ScopeWordsChooseTheReachOfTheGrant) {
  const struct {
    const char* scope;
    const char* reply;
    bool turn, session, stored;
  } cases[] = {
      {"ALWAYS", "✅ 已长期授权工具 `read_file`（所有 Agent，含以后新建；所有项目）", false, false, true},
      {"Session", "✅ 已在本会话（当前项目）开放工具 `read_file`", false, true, false},
      {"x", "✅ 已开放工具 `read_file`（本回合）", true, false, false},
      {"", "✅ 已开放工具 `read_file`（本回合）", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scope);
    session_.tool_grants = {};
    EXPECT_EQ(run(cmd::AllowTool{"read_file", c.scope}), c.reply);
    EXPECT_EQ(session_.tool_grants.turn.contains("read_file"), c.turn);
    EXPECT_EQ(session_.tool_grants.session.contains("read_file"), c.session);
    EXPECT_EQ(long_term("read_file"), c.stored);
    (void)permissions::revoke_tool_grant("read_file");
  }
}

TEST_F(PermissionCommandsTest, AnAliasIsNamedByItsConsolidatedToolEverywhere) {
  const struct {
    const char* scope;
    const char* reply;
  } cases[] = {
      {"always", "✅ 已长期授权工具 `bg_shell`（所有 Agent，含以后新建；所有项目）"},
      {"会话", "✅ 已在本会话（当前项目）开放工具 `bg_shell`"},
      {"once", "✅ 已开放工具 `bg_shell`（本回合）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scope);
    EXPECT_EQ(run(cmd::AllowTool{"check_bg_shell", c.scope}), c.reply);
  }
  EXPECT_TRUE(long_term("bg_shell"));
  EXPECT_EQ(run(cmd::AllowTool{"no_such_tool", "always"}),
            "❌ 未知工具 `no_such_tool`；用 `zelt-agent tools list` 或 `/tool-grants` 查看");
}

TEST_F(PermissionCommandsTest, ADenyOverrideRefusesBeforeTheScope) {
  session_.config.permissions.tool_overrides.push_back({"read_file", config::ToolPermissionMode::Deny});
  for (const char* scope : {"always", "session", "once"}) {
    SCOPED_TRACE(scope);
    EXPECT_EQ(run(cmd::AllowTool{"read_file", scope}), "❌ 工具 `read_file` 已被全局禁止；请先在 设置 → 权限 解除");
  }
  EXPECT_FALSE(long_term("read_file"));
  EXPECT_TRUE(session_.tool_grants.turn.empty());
  EXPECT_TRUE(session_.tool_grants.session.empty());
}

TEST_F(PermissionCommandsTest, UsageAndRemoteRefusalsChangeNothing) {
  EXPECT_EQ(run(cmd::AllowTool{"  ", "always"}), "用法：/allow-tool <工具> [once|session|always]");
  EXPECT_EQ(run(cmd::RevokeTool{""}), "用法：/revoke-tool <工具>");
  session_.remote_session = true;
  EXPECT_EQ(run(cmd::AllowTool{"read_file", "always"}), "远程渠道不支持工具授权；请由本地主 Agent 在桌面端操作。");
  EXPECT_EQ(run(cmd::RevokeTool{"read_file"}), "远程渠道不支持工具授权；请由本地主 Agent 在桌面端操作。");
  EXPECT_FALSE(long_term("read_file"));
}

TEST_F(PermissionCommandsTest, GrantListAndRevoke) {
  EXPECT_EQ(run(cmd::ToolGrants{}), "（没有长期工具授权）");
  EXPECT_EQ(run(cmd::RevokeTool{" read_file "}), "工具 `read_file` 没有长期授权");
  ASSERT_TRUE(permissions::create_tool_grant("read_file", false, permissions::GrantSource::Settings, "", std::nullopt));
  EXPECT_EQ(run(cmd::ToolGrants{}), "长期工具授权（1）:\n- read_file | active | skip_confirm=false\n");
  ASSERT_TRUE(permissions::create_tool_grant("list_directory", true, permissions::GrantSource::Cli, "看文档", std::nullopt));
  EXPECT_EQ(run(cmd::ToolGrants{}),
            "长期工具授权（2）:\n- list_directory | active | skip_confirm=true | 看文档\n- read_file | active | "
            "skip_confirm=false\n");
  EXPECT_EQ(run(cmd::RevokeTool{"read_file"}), "✅ 已撤销工具 `read_file` 的长期授权");
  EXPECT_FALSE(long_term("read_file"));
}

TEST_F(PermissionCommandsTest, PlanModeStatusFollowsTheEffectiveRule) {
  session_.config.plan_first_enabled = true;
  EXPECT_EQ(run(cmd::PlanMode{PlanModeSetting::Status}), "计划模式: 开（配置 开 · 本会话 关）");
  // A scheduled task run never plans first, whatever the configuration says.
  session_.scheduled_context = nlohmann::json::object();
  EXPECT_EQ(run(cmd::PlanMode{PlanModeSetting::Status}), "计划模式: 关（配置 开 · 本会话 关）");
}

TEST_F(PermissionCommandsTest, PlanModeWritesOnlyItsKeyIntoTheGlobalFile) {
  config::AiConfig global = config_store::current_ai_config();
  global.streaming_enabled = false;
  ASSERT_TRUE(config_store::save_ai_config(global));
  // The session's copy carries the project's overlay and the run's settings; they must not reach
  // the file.
  session_.config = global;
  session_.config.streaming_enabled = true;
  EXPECT_EQ(run(cmd::PlanMode{PlanModeSetting::On}),
            "✅ 计划模式已开启：先澄清需求、建立步骤并获批，再执行写操作。远程也可用 ? 前缀。");
  EXPECT_TRUE(session_.plan_mode);
  config::AiConfig saved = config_store::current_ai_config();
  EXPECT_TRUE(saved.plan_first_enabled);
  EXPECT_FALSE(saved.streaming_enabled);
  EXPECT_EQ(run(cmd::PlanMode{PlanModeSetting::Off}), "计划模式已关闭。");
  EXPECT_FALSE(session_.plan_mode);
  EXPECT_FALSE(config_store::current_ai_config().plan_first_enabled);
}

TEST_F(PermissionCommandsTest, ModeIsSetLocallyAndRefusedFromRemote) {
  zelt::testing::ScopedTempDir project;
  session_.config.project_root = project.path().string();
  EXPECT_EQ(run(cmd::Mode{ModeSet{permissions::PermissionAutoMode::Project}}, "telegram:1"),
            "⚠️ 远程会话不能修改 Permission Auto；请在桌面或本地切换。");
  EXPECT_EQ(permissions::permission_auto_mode_for(project.path()), permissions::PermissionAutoMode::Off);

  const std::string set = run(cmd::Mode{ModeSet{permissions::PermissionAutoMode::ReadOnly}});
  EXPECT_TRUE(set.starts_with("✅ Permission Auto 已切换为 read_only（按当前项目绑定）\nPermission Auto: read_only\n")) << set;
  EXPECT_EQ(permissions::permission_auto_mode_for(project.path()), permissions::PermissionAutoMode::ReadOnly);
  const std::string status = run(cmd::Mode{ModeShow{}});
  EXPECT_NE(status.find(project.path().string()), std::string::npos) << status;
  EXPECT_TRUE(status.ends_with("\n审计: " + permissions::permission_audit_path_text() + "\n")) << status;

  EXPECT_EQ(run(cmd::Mode{ModeUnknown{"fast"}}),
            "未知 Permission Auto 模式：fast\n用法：/mode [off|read_only|project|remote]\n             unattended 需要 "
            "Full sandbox，暂不在此命令开放。");
  EXPECT_TRUE(run(cmd::Mode{ModeSet{permissions::PermissionAutoMode::Unattended}}).starts_with("⚠️ 切换 Permission Auto 失败："));
}

TEST_F(PermissionCommandsTest, DelegationAnswersThroughItsSeam) {
  // The session's own consent answers: allowed, then denied, each with the reason "slash".
  EXPECT_EQ(run(cmd::SetDelegation{true}), delegation::kDelegationAllowedReply);
  EXPECT_EQ(session_.delegation_auth.state, delegation::DelegationAuthState::Allowed);
  EXPECT_EQ(run(cmd::SetDelegation{false}), delegation::kDelegationDeniedReply);
  EXPECT_EQ(session_.delegation_auth.state, delegation::DelegationAuthState::Denied);
  EXPECT_EQ(run(cmd::DelegationStatus{}),
            "用法：/delegate allow — 允许本会话委派；/delegate deny — 禁止并独立执行。\n短指令：「允许委派」/「独立执行」。");
}

}  // namespace
}  // namespace zelt::slash
