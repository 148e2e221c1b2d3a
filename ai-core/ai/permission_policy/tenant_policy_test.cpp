#include "ai/permission_policy/tenant_policy.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/permissions/permission_audit.hpp"
#include "ai/permissions/permission_auto_file.hpp"
#include "ai/session/session.hpp"
#include "ai/session/tool_call_services.hpp"
#include "ai/tasks/project_key.hpp"
#include "ai/tool_catalog/registry/turn_grants.hpp"
#include "base/paths.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "log/log.hpp"
#include "log/test_support.hpp"

namespace zelt::permission_policy {
namespace {

using Json = nlohmann::json;
using permissions::PermissionAction;
using permissions::PermissionAutoMode;
using permissions::PermissionDecision;
using A = PermissionAction;

// A session whose project is a fresh folder; the binary's data directory holds no audit, no
// tenants and no stored modes before and after each test.
class TenantPolicyTest : public ::testing::Test {
 protected:
  static void clear_data() {
    std::filesystem::remove(permissions::permission_audit_path(std::nullopt));
    std::filesystem::remove(permissions::permission_auto_file_path());
    std::filesystem::remove_all(base::data_path("tenants"));
  }
  TenantPolicyTest() {
    clear_data();
    std::filesystem::create_directories(project_);
    session_.config.project_root = project_.string();
    // No sandbox at all, whatever this machine has installed.
    session_.config.task.terminal.docker_sandbox = false;
    session_.config.task.terminal.backend = config::TerminalBackend::Local;
    session_.config.task.terminal.os_sandbox = config::OsSandboxMode::Off;
    // Every permission class on, so that only the policy decides.
    auto& p = session_.config.permissions;
    p.file.write = p.project.write = p.system.shell = p.app.control = p.network.web_search = true;
    log::ensure_log_initialized();
    log_start_ = log::testing::read_file(log::current_log_path()).size();
  }
  ~TenantPolicyTest() override {
    install_tenant_resolver({});
    tools::restore_turn_tool_grants(std::move(saved_));
    session::install_tool_call_services({});
    clear_data();
  }

  // Installs a resolver that knows tenant "acme" with the hook `command` and the tool lists.
  void acme(std::string command, bool allow_l3 = false, std::vector<std::string> deny = {}) {
    permissions::PermissionHookSettings hook{.command = std::move(command), .allow_l3 = allow_l3};
    install_tenant_resolver([=](const permissions::TenantScope& scope)
                                -> std::expected<ResolvedTenant, std::string> {
      if (scope.tenant_id != "acme") return std::unexpected("未知租户 `" + scope.tenant_id + "`");
      ResolvedTenant tenant;
      tenant.record.id = "acme";
      tenant.record.tool_deny = deny;
      tenant.permission_hook = hook;
      return tenant;
    });
    session_.tenant_scope = permissions::TenantScope{"acme", "ws", "bob", "dev", 2};
  }

  PermissionDecision evaluate(std::string_view tool, const Json& args = Json::object()) {
    return evaluate_tenant_tool_policy(session_, tool, args, "call-1", tools::ToolContext{});
  }
  FirstPassCheck first_pass(std::string_view tool, const Json& args = Json::object()) {
    return check_tenant_policy_first_pass(session_, tool, args, "call-1", tools::ToolContext{});
  }
  std::string logged() const { return log::testing::read_file(log::current_log_path()).substr(log_start_); }

  zelt::testing::ScopedTempDir dir_;
  std::filesystem::path project_ = dir_.path() / "project";
  session::Session session_;
  tools::TurnToolGrants saved_ = tools::install_turn_tool_grants({});
  std::size_t log_start_ = 0;
};

TEST_F(TenantPolicyTest, AFreshMachineDecidesNothingAndAuditsNothing) {
  EXPECT_FALSE(session_has_tenant_policy(session_));
  for (const char* tool : {"read_file", "write_file", "git"}) {
    SCOPED_TRACE(tool);
    const auto check = first_pass(tool, Json{{"path", "a.txt"}, {"action", "push"}});
    EXPECT_EQ(check.decision, std::nullopt);
  }
  // The response loop's slot leaves every call to the loop's own confirmation rule.
  install_tenant_policy_first_pass();
  const auto slot = session::tool_call_services()->first_pass;
  ASSERT_TRUE(slot);
  chat::ToolCall call;
  call.id = "c1";
  call.function.name = "write_file";
  EXPECT_EQ(slot(session_, call, Json{{"path", "a.txt"}, {"content", "x"}}), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(permissions::permission_audit_path(std::nullopt)));
  EXPECT_FALSE(std::filesystem::exists(base::data_path("tenants")));
  // A scope of the default tenant without a hook is no policy either.
  session_.tenant_scope = permissions::TenantScope{"default", "", "", "", 0};
  EXPECT_FALSE(session_has_tenant_policy(session_));
}

TEST_F(TenantPolicyTest, WhatMakesATenantPolicy) {
  session_.project_auto_mode = PermissionAutoMode::ReadOnly;
  EXPECT_TRUE(session_has_tenant_policy(session_));
  session_.own_auto_mode = PermissionAutoMode::Off;  // the session's own mode wins
  EXPECT_FALSE(session_has_tenant_policy(session_));
  session_.tenant_scope = permissions::TenantScope{"acme", "", "", "", 0};
  EXPECT_TRUE(session_has_tenant_policy(session_));
  // The default tenant with a hook.
  install_tenant_resolver([](const permissions::TenantScope&) -> std::expected<ResolvedTenant, std::string> {
    ResolvedTenant tenant;
    tenant.permission_hook = permissions::PermissionHookSettings{.command = "  "};
    return tenant;
  });
  session_.tenant_scope = permissions::TenantScope{"", "", "", "", 0};
  EXPECT_FALSE(session_has_tenant_policy(session_));  // a blank hook is none
  install_tenant_resolver([](const permissions::TenantScope&) -> std::expected<ResolvedTenant, std::string> {
    ResolvedTenant tenant;
    tenant.permission_hook = permissions::PermissionHookSettings{.command = "true"};
    return tenant;
  });
  EXPECT_TRUE(session_has_tenant_policy(session_));
}

TEST_F(TenantPolicyTest, AnUnknownTenantIsDeniedAndAudited) {
  session_.tenant_scope = permissions::TenantScope{"acme", "ws", "bob", "dev", 4};
  const auto check = first_pass("read_file", Json{{"path", "a.txt"}});
  ASSERT_TRUE(check.decision);
  EXPECT_EQ(check.decision->rule, "tenant_scope");
  EXPECT_EQ(check.decision->reason, "未知租户 `acme`");
  EXPECT_EQ(check.decision->action, A::Deny);
  EXPECT_TRUE(check.needs_user);
  std::ifstream in(permissions::permission_audit_path(session_.tenant_scope));
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  const Json audit = Json::parse(line);
  EXPECT_EQ(audit["rule"], "tenant_scope");
  EXPECT_EQ(audit["tenant_id"], "acme");
  EXPECT_EQ(audit["mode"], "off");
  EXPECT_EQ(audit["project_key"], tasks::project_key(project_));

  // The response loop refuses such a call with the reason.
  install_tenant_policy_first_pass();
  chat::ToolCall call;
  call.function.name = "read_file";
  const auto outcome = session::tool_call_services()->first_pass(session_, call, Json{{"path", "a.txt"}});
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->refusal, "未知租户 `acme`");
}

TEST_F(TenantPolicyTest, TenantToolListsDenyBeforeTheHook) {
  const auto marker = dir_.path() / "hook-ran";
  acme("touch '" + marker.string() + "'; echo '{\"decision\":\"allow\"}'", false, {"read_file"});
  const auto d = evaluate("read_file");
  EXPECT_EQ(d.rule, "tenant_tool_policy");
  EXPECT_EQ(d.reason, "工具 `read_file` 被租户策略禁用");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(TenantPolicyTest, HookVerdictsAndTheLimitsOfAnAllow) {
  session_.task_contract = tasks::TaskContract{};
  const std::string allow = "echo '{\"decision\":\"allow\"}'";
  const struct {
    const char* name;
    std::string hook;
    bool allow_l3;
    PermissionAutoMode mode;
    const char* tool;
    Json args;
    void (*adjust)(session::Session&);
    A action;
    const char* rule;
  } cases[] = {
      {"allow L1 off", allow, false, PermissionAutoMode::Off, "write_file", {{"path", "a.txt"}}, nullptr, A::Allow,
       "permission_hook_allow"},
      {"allow L3 without allow_l3", allow, false, PermissionAutoMode::Project, "fetch_url", Json::object(), nullptr,
       A::Ask, "l3_ask"},
      {"allow L3 with allow_l3", allow, true, PermissionAutoMode::Project, "fetch_url", Json::object(), nullptr,
       A::Allow, "permission_hook_allow"},
      {"allow L4 never", allow, true, PermissionAutoMode::Project, "git", {{"action", "push"}}, nullptr, A::Ask,
       "l4_never_auto"},
      {"allow keeps explicit_confirm", allow, true, PermissionAutoMode::Project, "read_file", Json::object(),
       [](session::Session& s) {
         s.config.permissions.tool_overrides.push_back({"read_file", config::ToolPermissionMode::Confirm});
       },
       A::Ask, "explicit_confirm"},
      {"allow keeps mode_read_only_ask", allow, true, PermissionAutoMode::ReadOnly, "write_file",
       {{"path", "a.txt"}}, nullptr, A::Ask, "mode_read_only_ask"},
      {"allow keeps sandbox_unavailable", allow, true, PermissionAutoMode::Project, "run_project_tests",
       Json::object(), nullptr, A::Ask, "sandbox_unavailable"},
      {"allow keeps remote_untrusted_ask", allow, true, PermissionAutoMode::Project, "read_file", Json::object(),
       [](session::Session& s) { s.remote_session = true; }, A::Ask, "remote_untrusted_ask"},
      {"deny with reason", "echo '{\"decision\":\"deny\",\"reason\":\"not here\"}'", false, PermissionAutoMode::Project,
       "read_file", Json::object(), nullptr, A::Deny, "permission_hook_deny"},
      {"ask", "echo '{\"decision\":\"ask\"}'", false, PermissionAutoMode::Project, "read_file", Json::object(),
       nullptr, A::Ask, "permission_hook_ask"},
      {"no verdict keeps the decision", "echo nope", false, PermissionAutoMode::Project, "read_file",
       Json::object(), nullptr, A::Allow, "mode_project_l0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session_.config.permissions.tool_overrides.clear();
    session_.remote_session = false;
    session_.project_auto_mode = c.mode;
    acme(c.hook, c.allow_l3);
    if (c.adjust) c.adjust(session_);
    const auto d = evaluate(c.tool, c.args);
    EXPECT_EQ(d.action, c.action);
    EXPECT_EQ(d.rule, c.rule);
    if (d.rule == "permission_hook_allow") {
      EXPECT_EQ(d.reason, "租户权限 hook 放行");
      EXPECT_TRUE(d.automatic);
    }
    if (d.rule == "permission_hook_deny") {
      EXPECT_EQ(d.reason, "not here");
    }
    if (d.rule == "permission_hook_ask") {
      EXPECT_EQ(d.reason, "租户权限 hook 要求确认");
    }
  }
}

TEST_F(TenantPolicyTest, ContextFromTheSession) {
  session_.project_auto_mode = PermissionAutoMode::Project;
  session_.own_auto_mode = PermissionAutoMode::ReadOnly;
  session_.trusted_categories = {"Read"};
  auto ctx = auto_approval_context(session_, "read_file", Json::object());
  EXPECT_EQ(ctx.auto_mode, PermissionAutoMode::ReadOnly);
  EXPECT_EQ(ctx.project_root, project_);
  EXPECT_TRUE(ctx.trusted);
  EXPECT_TRUE(ctx.granted);
  EXPECT_TRUE(ctx.remote_trusted);
  EXPECT_FALSE(ctx.has_task_contract);
  EXPECT_EQ(ctx.sandbox, permissions::SandboxLevel::Unavailable);
  EXPECT_EQ(ctx.fallback_action, A::Allow);

  ctx = auto_approval_context(session_, "write_file", Json{{"path", "a"}, {"content", "x"}});
  EXPECT_FALSE(ctx.trusted);
  EXPECT_FALSE(ctx.granted);
  EXPECT_EQ(ctx.fallback_action, A::Ask);
  (void)tools::add_turn_tool_grant(tools::TurnToolGrant{"write_file", true});
  EXPECT_TRUE(auto_approval_context(session_, "write_file", Json::object()).granted);
  tools::set_turn_grants_suppressed(true);
  EXPECT_FALSE(auto_approval_context(session_, "write_file", Json::object()).granted);
  tools::set_turn_grants_suppressed(false);

  session_.config.permissions.tool_overrides = {{"write_file", config::ToolPermissionMode::Deny}};
  ctx = auto_approval_context(session_, "write_file", Json::object());
  EXPECT_TRUE(ctx.tool_denied);
  EXPECT_FALSE(ctx.tool_enabled);
}

TEST_F(TenantPolicyTest, ModeCommandEffects) {
  ASSERT_TRUE(set_session_permission_auto(session_, PermissionAutoMode::Project));
  EXPECT_EQ(permissions::permission_auto_mode_for(project_), PermissionAutoMode::Project);
  EXPECT_EQ(session_.project_auto_mode, PermissionAutoMode::Project);
  EXPECT_NE(logged().find("Permission Auto 切换为 project（项目 " + project_.string() + "）"), std::string::npos);

  session_.own_auto_mode = PermissionAutoMode::ReadOnly;
  ASSERT_TRUE(set_session_permission_auto(session_, PermissionAutoMode::Off));
  EXPECT_EQ(session_.own_auto_mode, std::nullopt);
  EXPECT_EQ(permissions::permission_auto_mode_for(project_), PermissionAutoMode::Off);

  auto refused = set_session_permission_auto(session_, PermissionAutoMode::Unattended);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "unattended 属于 P3，暂不开放；请用 off/read_only/project/remote");
  session_.remote_session = true;
  refused = set_session_permission_auto(session_, PermissionAutoMode::Project);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "远程会话不能修改 Permission Auto；请在桌面或本地切换。");
  session_.remote_session = false;

  session_.config.project_root = (dir_.path() / "missing").string();
  refused = set_session_permission_auto(session_, PermissionAutoMode::Project);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "没有项目根，无法绑定 Permission Auto");
}

TEST_F(TenantPolicyTest, RefreshReadsTheStoredModeAndFallsBackOnABrokenScopeFile) {
  ASSERT_TRUE(permissions::set_permission_auto_mode(project_, PermissionAutoMode::ReadOnly));
  refresh_session_permission_auto(session_);
  EXPECT_EQ(session_.project_auto_mode, PermissionAutoMode::ReadOnly);

  log::testing::write_file(project_ / "pelora-permissions.toml", "allowed_paths = [");
  refresh_session_permission_auto(session_);
  EXPECT_EQ(session_.project_auto_mode, PermissionAutoMode::Off);
  EXPECT_NE(logged().find("权限范围配置无效，Auto 暂退回 off: "), std::string::npos);
  // The mode command refuses while the file is broken and stores nothing.
  EXPECT_FALSE(set_session_permission_auto(session_, PermissionAutoMode::Project));
  EXPECT_EQ(permissions::permission_auto_mode_for(project_), PermissionAutoMode::ReadOnly);
}

}  // namespace
}  // namespace zelt::permission_policy
