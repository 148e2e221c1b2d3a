// The self-configuration, administrative and access-request tools with this build's services,
// under the binary's temporary data folder.
#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "ai/config_store/config_store.hpp"
#include "ai/permissions/tool_grants.hpp"
#include "ai/session/tool_exec/admin_tool_wiring.hpp"
#include "ai/tool_catalog/execute/access_request_tools.hpp"
#include "ai/tool_catalog/execute/self_config_tools.hpp"
#include "ai/tool_catalog/registry/turn_grants.hpp"
#include "base/error.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::session {
namespace {

std::string shown(const tools::ToolBodyOutcome& outcome) {
  using Kind = tools::ToolBodyOutcome::Kind;
  const char* kind = outcome.kind == Kind::Output ? "ok" : outcome.kind == Kind::Direct ? "direct"
                     : outcome.kind == Kind::Refused ? "refused" : "failed";
  return std::string(kind) + " " + outcome.text;
}

struct AdminToolsFixture : ::testing::Test {
  AdminToolsFixture() {
    std::filesystem::create_directories(dir.path() / "proj" / "sub");
    std::filesystem::create_directories(dir.path() / "outside");
    project = std::filesystem::canonical(dir.path() / "proj");
    config.project_root = project.string();
    install(builtin_admin_tool_services());
    install_admin_tools();
  }
  ~AdminToolsFixture() override { tools::install_admin_tool_services({}); }

  void install(tools::AdminToolServices services) { tools::install_admin_tool_services(std::move(services)); }
  // The project's work log, where state notes land beside the memory store.
  std::string worklog() const {
    std::ifstream file(project / ".zelt-agent" / "worklog.md");
    return std::string((std::istreambuf_iterator<char>(file)), {});
  }
  // The binary's tests share one data folder: each starts with self-evolution off.
  void save_authorised(bool authorised) {
    auto stored = config_store::load_ai_config();
    stored.self_config_authorized = authorised;
    stored.self_evolution.enabled = false;
    ASSERT_TRUE(config_store::save_ai_config(stored));
  }
  // The global file's whole text.
  static std::string stored_text() {
    std::ifstream file(config_store::config_json_path());
    return std::string((std::istreambuf_iterator<char>(file)), {});
  }
  tools::ToolContext context() const {
    tools::ToolContext c;
    c.config = std::make_shared<const config::AiConfig>(config);
    return c;
  }
  // The dispatcher-road body of `name` (the road's gates are the dispatcher's own tests):
  // "ok" for a result, "Other" for a refusal, "Tool" for a failure.
  std::string dispatch(std::string_view name, const nlohmann::json& args) {
    const auto body = tools::find_tool_body(name, tools::ToolRoad::Dispatcher);
    if (!body) return "unregistered";
    const auto outcome = body(tools::ToolBodyCall{name, name, args, context()});
    using Kind = tools::ToolBodyOutcome::Kind;
    const char* kind = outcome.kind == Kind::Refused ? "Other" : outcome.kind == Kind::Failed ? "Tool" : "ok";
    return std::string(kind) + " " + outcome.text;
  }
  std::string approved(std::string_view name, const nlohmann::json& args) {
    return shown(tools::run_administrative_operation(name, args, context()));
  }

  zelt::testing::ScopedTempDir dir;
  std::filesystem::path project;
  config::AiConfig config;
};

TEST_F(AdminToolsFixture, TheAuthorisationRefusalComesBeforeAnyArgument) {
  save_authorised(false);
  const std::string refusal = "自配置未授权。请在设置 → 权限中开启「允许 AI 修改自身配置」。";
  for (const char* name : {"update_self_config", "update_api_profile", "delete_agent", "reset_agent_soul"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(shown(tools::find_tool_body(name, tools::ToolRoad::Dispatcher)(
                  tools::ToolBodyCall{name, name, nlohmann::json::object(), context()})),
              "refused " + refusal);
  }
  // The reading tools need no authorisation.
  EXPECT_EQ(dispatch("self_config_audit", nlohmann::json::object()), "ok 暂无审计记录。");
}

TEST_F(AdminToolsFixture, PreviewsOfChanges) {
  save_authorised(true);
  const struct {
    const char* name;
    const char* args;
    const char* shown;
  } cases[] = {
      {"update_self_config", R"({"path":"model"})", "ok 将修改配置 `model` = null"},
      {"update_self_config", R"({"path":"model","value":"m1"})", "ok 将修改配置 `model` = \"m1\""},
      {"update_self_config", R"({})", "refused 缺少 `path`"},
      {"update_api_profile", R"({"profile_id":"p","field":"model"})", "ok 将修改 API `p` 的 model"},
      // Where the profile's requests (and its key) will go is shown; a key only masked.
      {"update_api_profile", R"({"profile_id":"p","field":"base_url","value":"https://elsewhere/v1"})",
       "ok 将修改 API `p` 的 base_url 为 `https://elsewhere/v1`"},
      {"update_api_profile", R"({"profile_id":"p","field":"api_key","value":"sk-live-123"})",
       "ok 将修改 API `p` 的 api_key 为 `***`"},
      {"create_agent", R"({"agent_id":"writer"})", "ok 将保存自定义 Agent `writer`（需要用户确认）"},
      {"delete_agent", R"({"agent_id":"writer"})", "ok 将删除自定义 Agent `writer`（需要用户确认）"},
      {"update_agent_soul", R"({"agent_id":"writer","field":"tone"})", "ok 将修改 Agent `writer` 的 tone"},
      {"reset_agent_soul", R"({"agent_id":"writer"})", "ok 将重置 Agent `writer` 为默认人格"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + c.args);
    const auto body = tools::find_tool_body(c.name, tools::ToolRoad::Dispatcher);
    ASSERT_TRUE(body);
    EXPECT_EQ(shown(body(tools::ToolBodyCall{c.name, c.name, nlohmann::json::parse(c.args), context()})), c.shown);
  }

  auto stored = config_store::load_ai_config();
  stored.self_evolution.enabled = true;
  stored.self_evolution.auto_promote_config = false;
  ASSERT_TRUE(config_store::save_ai_config(stored));
  const auto body = tools::find_tool_body("update_self_config", tools::ToolRoad::Dispatcher);
  EXPECT_EQ(shown(body(tools::ToolBodyCall{"update_self_config", "update_self_config",
                                           nlohmann::json{{"path", "model"}, {"value", 1}}, context()})),
            "ok 将创建配置候选 `model` = 1（L0 通过后待确认转正）");
}

TEST_F(AdminToolsFixture, ConfigurationReadsMaskSecrets) {
  auto stored = config_store::load_ai_config();
  stored.email.smtp_pass = "hunter2-very-secret";
  ASSERT_TRUE(config_store::save_ai_config(stored));
  const auto text = dispatch("get_self_config", nlohmann::json::object());
  EXPECT_TRUE(text.starts_with("ok {\n  \"")) << text.substr(0, 40);
  EXPECT_EQ(text.find("hunter2-very-secret"), std::string::npos);
}

TEST_F(AdminToolsFixture, ConfigPlanPreviewEvaluatesEachChangeOnAFreshCopy) {
  save_authorised(true);
  auto services = builtin_admin_tool_services();
  services.parse_config_plan = [](const nlohmann::json&) -> std::expected<tools::ConfigPlan, std::string> {
    return tools::ConfigPlan{"换模型", {{"model", "a"}, {"model", "b"}}};
  };
  services.get_value = [](const config::AiConfig& c, std::string_view) { return c.model.empty() ? "(空)" : c.model; };
  services.set_value = [](config::AiConfig& c, std::string_view, const nlohmann::json& v) -> tools::ConfigOutcome {
    c.model = v.get<std::string>();
    return tools::ConfigAnswer{"ok", {}};
  };
  install(std::move(services));
  EXPECT_EQ(dispatch("apply_config_plan", nlohmann::json::object()).substr(0, 3), "ok ");
  const auto preview = tools::preview_config_plan(config_store::load_ai_config(), nlohmann::json::object());
  ASSERT_TRUE(preview);
  const auto model = config_store::load_ai_config().model;
  EXPECT_EQ(*preview, "将应用配置计划：换模型\n- model: " + (model.empty() ? std::string("(空)") : model) + " → a\n- model: " +
                          (model.empty() ? std::string("(空)") : model) + " → b\n确认后才会写入；写入后可 rollback_config 回滚。");
}

TEST_F(AdminToolsFixture, UpdateSelfConfigWritesThroughTheSaverAndMasksTheNote) {
  save_authorised(true);
  auto services = builtin_admin_tool_services();
  // Without the self-configuration operations the approved road has no body.
  auto without = services;
  without.set_value = nullptr;
  install(std::move(without));
  EXPECT_FALSE(tools::find_tool_body("update_self_config", tools::ToolRoad::Approved));
  services.set_value = [](config::AiConfig& c, std::string_view path, const nlohmann::json& v) -> tools::ConfigOutcome {
    if (path == "default_workspace") c.default_workspace = v.get<std::string>();
    if (path == "email.smtp_pass") c.email.smtp_pass = v.get<std::string>();
    return tools::ConfigAnswer{"✅ 已修改 " + std::string(path), {}};
  };
  install(std::move(services));

  EXPECT_EQ(approved("update_self_config", {{"path", "default_workspace"}, {"value", "/srv/work-x"}}),
            "ok ✅ 已修改 default_workspace");
  std::ifstream file(config_store::config_json_path());
  const std::string written((std::istreambuf_iterator<char>(file)), {});
  EXPECT_NE(written.find("\"/srv/work-x\""), std::string::npos);
  EXPECT_EQ(config_store::load_ai_config().default_workspace, "/srv/work-x");

  EXPECT_EQ(approved("update_self_config", {{"path", "email.smtp_pass"}, {"value", "hunter2-very-secret"}}),
            "ok ✅ 已修改 email.smtp_pass");
  // Each change is a state note of type config, the secret masked.
  const auto log = worklog();
  EXPECT_NE(log.find("配置 default_workspace 改为 /srv/work-x | 出处: config"), std::string::npos) << log;
  EXPECT_NE(log.find("配置 email.smtp_pass 改为 *** | 出处: config"), std::string::npos) << log;
  EXPECT_EQ(log.find("hunter2"), std::string::npos);
  EXPECT_EQ(approved("update_self_config", nlohmann::json::object()), "refused 缺少 `path`");
}

// Under self-evolution a change is a candidate; with no candidate road in this build the update is
// refused and the file stays as it was.
TEST_F(AdminToolsFixture, UpdateUnderSelfEvolutionWithoutCandidatesWritesNothing) {
  save_authorised(true);
  auto stored = config_store::load_ai_config();
  stored.self_evolution.enabled = true;
  ASSERT_TRUE(config_store::save_ai_config(stored));
  const auto before = stored_text();
  EXPECT_EQ(approved("update_self_config", {{"path", "memory.keep_recent_turns"}, {"value", 6}}),
            "refused 自进化已开启，但此构建中没有自进化候选：配置修改不会写入。关闭自进化后可直接修改。");
  EXPECT_EQ(stored_text(), before);
}

// The persona change and the persona reset under self-evolution are candidates too: refused in
// this build, nothing written; with self-evolution off they change the file.
TEST_F(AdminToolsFixture, PersonaChangesUnderSelfEvolutionWriteNothing) {
  save_authorised(true);
  auto stored = config_store::load_ai_config();
  stored.self_evolution.enabled = true;
  ASSERT_TRUE(config_store::save_ai_config(stored));
  const auto before = stored_text();
  EXPECT_EQ(approved("update_agent_soul", {{"agent_id", "ops"}, {"field", "soul"}, {"value", "冷静"}}),
            "refused 自进化已开启，但此构建中没有自进化候选：人格修改不会写入。关闭自进化后可直接修改。");
  EXPECT_EQ(approved("reset_agent_soul", {{"agent_id", "ops"}}),
            "refused 自进化已开启，但此构建中没有自进化候选：人格重置不会写入。关闭自进化后可直接重置。");
  EXPECT_EQ(stored_text(), before);

  save_authorised(true);
  EXPECT_EQ(approved("update_agent_soul", {{"agent_id", "ops"}, {"field", "soul"}, {"value", "冷静"}}),
            "ok ✅ 已修改 Agent 'ops' 的 soul");
  EXPECT_EQ(config_store::load_ai_config().agent_init.agents.at("ops").soul, "冷静");
  EXPECT_EQ(approved("update_agent_soul", {{"agent_id", "ops"}, {"field", "soul"}}), "refused 缺少 `value`");
  EXPECT_EQ(approved("reset_agent_soul", {{"agent_id", "ops"}}), "ok ✅ 已重置 Agent 'ops' 为默认人格");
  EXPECT_FALSE(config_store::load_ai_config().agent_init.agents.at("ops").customized);
}

// An approved change loads, changes and saves the global file while holding its lock, so another
// process's change waits for it instead of being overwritten; a change that is refused (by the
// file's own authorisation or by the operation) writes nothing.
TEST_F(AdminToolsFixture, ApprovedChangesHoldTheConfigLockAndARefusalWritesNothing) {
  save_authorised(true);
  std::vector<std::string> seen;
  auto services = builtin_admin_tool_services();
  services.set_value = [&seen](config::AiConfig& c, std::string_view path, const nlohmann::json& v) -> tools::ConfigOutcome {
    seen.push_back(std::string(path) + (config_store::lock_config_file(std::chrono::milliseconds(0)) ? " unlocked" : " locked") +
                   " " + c.default_workspace.value_or("-"));
    if (path != "default_workspace") return std::unexpected(std::string("不支持的路径"));
    c.default_workspace = v.get<std::string>();
    return tools::ConfigAnswer{"✅ 已修改 default_workspace", {}};
  };
  install(std::move(services));

  // What another process stored after the session loaded its view is the base the tool changes.
  ASSERT_TRUE(config_store::update_ai_config([](config::AiConfig& c) -> Result<void> {
    c.default_workspace = "/srv/before";
    c.max_tokens = 4321;
    return {};
  }));
  EXPECT_EQ(approved("update_self_config", {{"path", "default_workspace"}, {"value", "/srv/after"}}),
            "ok ✅ 已修改 default_workspace");
  EXPECT_EQ(config_store::load_ai_config().default_workspace, "/srv/after");
  EXPECT_EQ(config_store::load_ai_config().max_tokens, 4321u);

  const std::string changed = stored_text();
  EXPECT_EQ(approved("update_self_config", {{"path", "model"}, {"value", "m9"}}), "refused 不支持的路径");
  EXPECT_EQ(stored_text(), changed);
  save_authorised(false);
  const std::string unauthorised = stored_text();
  EXPECT_EQ(approved("update_self_config", {{"path", "default_workspace"}, {"value", "/srv/x"}}),
            "refused 自配置未授权。请在设置 → 权限中开启「允许 AI 修改自身配置」。");
  EXPECT_EQ(stored_text(), unauthorised);
  EXPECT_EQ(seen, (std::vector<std::string>{"default_workspace locked /srv/before", "model locked /srv/after"}));
  // Only the change that was saved leaves a state note.
  const auto log = worklog();
  EXPECT_NE(log.find("配置 default_workspace 改为 /srv/after"), std::string::npos) << log;
  EXPECT_EQ(log.find("m9"), std::string::npos) << log;
  EXPECT_EQ(log.find("/srv/x"), std::string::npos) << log;
}

TEST_F(AdminToolsFixture, ApprovedRequestsBecomeMarkers) {
  const auto sub = (project / "sub").string();
  const auto outside = std::filesystem::canonical(dir.path() / "outside").string();
  const struct {
    const char* name;
    nlohmann::json args;
    std::string shown;
  } cases[] = {
      {"install_skill", {{"source", "s"}, {"force", true}}, "ok __INSTALL_SKILL__\ns\nfalse\ntrue\ntrue"},
      {"request_directory_access", {{"path", outside}}, "ok __AUTHORIZE_DIR__\n" + outside + "\ntrue"},
      {"request_directory_access", {{"path", outside}, {"set_active", false}}, "ok __AUTHORIZE_DIR__\n" + outside + "\nfalse"},
      {"request_directory_access", {{"path", sub}, {"set_active", false}}, "ok 目录 " + sub + " 已在授权列表中"},
      {"request_directory_access", {{"path", sub}}, "ok __AUTHORIZE_DIR__\n" + sub + "\ntrue"},
      {"request_security_permission", {{"policy", "sudo"}}, "ok __GRANT_SECURITY__\nsudo\ntrue"},
      {"request_security_permission", {{"policy", "sudo"}, {"persist", "false"}}, "ok __GRANT_SECURITY__\nsudo\ntrue"},
      {"request_security_permission", {{"policy", "nope"}},
       "refused 未知策略 `nope`，请先调用 list_security_policies。可用: curl_wget, pipe_to_shell, base64_exec, shell, sudo, "
       "file_write, file_read, app_control, web_search, knowledge_sensitive"},
      {"delegate_to_agent", {{"agent_id", "a"}, {"tasks", nlohmann::json::array()}}, "direct __DELEGATION_BATCH__\n[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + c.args.dump());
    EXPECT_EQ(approved(c.name, c.args), c.shown);
  }
}

TEST_F(AdminToolsFixture, DirectoryAndPermissionRequestTexts) {
  const auto outside = std::filesystem::canonical(dir.path() / "outside").string();
  const struct {
    const char* name;
    nlohmann::json args;
    std::string shown;
  } cases[] = {
      {"request_directory_access", {{"path", outside}, {"reason", "读日志"}},
       "ok 申请授权目录: " + outside + "（读日志），并设为活动项目根"},
      {"request_directory_access", {{"path", "sub/../sub/./"}, {"set_active", false}},
       "ok 目录 " + (project / "sub").string() + " 已在授权列表中"},
      {"request_directory_access", {{"path", "sub"}}, "ok 目录 " + (project / "sub").string() + " 已在授权列表中（如需切换活动根请使用 open_project）"},
      {"request_directory_access", {{"path", project.string()}}, "ok 目录 " + project.string() + " 已在授权列表中"},
      {"request_directory_access", {{"path", "missing"}}, "Other 不是有效目录: " + (project / "missing").string()},
      {"request_security_permission", {{"policy", "shell"}, {"reason", "跑测试"}, {"persist", false}},
       "ok 申请权限: shell（Shell 命令执行（run_shell_command）） — 跑测试（仅本会话）"},
      {"request_security_permission", {{"policy", "nope"}}, "Other 未知策略 `nope`，请先调用 list_security_policies 查看可用项"},
      {"request_security_permission", nlohmann::json::object(), "Other 缺少 `policy`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + c.args.dump());
    EXPECT_EQ(dispatch(c.name, c.args), c.shown);
  }
}

TEST_F(AdminToolsFixture, RequestAccessSteps) {
  // batch_tools is an Extended tool: the default tier does not disclose it.
  const struct {
    nlohmann::json args;
    bool scheduled;
    std::string shown;
  } cases[] = {
      {{{"action", "dir"}, {"tool_name", "read_file"}, {"reason", "r"}}, false,
       "failed request_access 的 tool 动作需要 `action=\"tool\"`"},
      {{{"action", "tool"}}, false, "failed 缺少 `tool_name`"},
      {{{"action", "tool"}, {"tool_name", "no_such_tool"}, {"reason", "r"}}, false,
       "failed 未找到工具 `no_such_tool`；用 list_resources(action=tools, query=no_such_tool) 查准确名称"},
      {{{"action", "tool"}, {"tool_name", "batch_tools"}, {"reason", "   "}}, false,
       "failed request_access(action=tool) 需要 `reason`（为什么需要该工具）"},
      {{{"action", "tool"}, {"tool_name", "run_shell_command"}, {"reason", "r"}}, false,
       "ok 工具 `run_shell_command` 已可用，无需申请。"},
      {{{"action", "tool"}, {"tool_name", "batch_tools"}, {"reason", "r"}}, true,
       "failed 定时任务不支持运行时工具授权；请在创建/编辑任务时把目标工具加入 allowlist（automation schedule 用 "
       "allow_tools），或在桌面/CLI 中授权。"},
      {{{"action", "tool"}, {"tool_name", "batch_tools"}, {"reason", "r"}}, false,
       "failed 工具 `batch_tools` 尚未授权。请让用户在授权卡中选择「本次允许 / 本会话允许 / 以后都允许」；若没有看到卡片，"
       "请重新调用 request_access(action=tool, tool_name=\"batch_tools\", reason=…)。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto ctx = context();
    ctx.scheduled_task = c.scheduled;
    EXPECT_EQ(shown(tools::request_access_body(tools::ToolBodyCall{"request_access", "request_access", c.args, ctx})),
              c.shown);
  }

  // A grant answers before the later steps: one the turn holds with its scope, one stored for
  // good as always; a deny override wins over both.
  const nlohmann::json ask{{"action", "tool"}, {"tool_name", "batch_tools"}, {"reason", "r"}};
  const auto request = [&] {
    return shown(tools::request_access_body(tools::ToolBodyCall{"request_access", "request_access", ask, context()}));
  };
  auto previous = tools::install_turn_tool_grants(std::vector{tools::TurnToolGrant{"batch_tools", false, tools::GrantScope::Session}});
  EXPECT_EQ(request(), "ok ✅ 工具 `batch_tools` 已授权（scope=session），可以直接调用；高风险工具执行前仍会确认。");
  tools::restore_turn_tool_grants(std::move(previous));
  ASSERT_TRUE(permissions::create_tool_grant("batch_tools", false, permissions::GrantSource::Settings, "", std::nullopt));
  EXPECT_EQ(request(), "ok ✅ 工具 `batch_tools` 已授权（scope=always），可以直接调用；高风险工具执行前仍会确认。");
  config.permissions.tool_overrides.push_back({"batch_tools", config::ToolPermissionMode::Deny});
  EXPECT_EQ(request(),
            "failed 工具 `batch_tools` 已被全局禁止（permissions.tool_overrides）；请用户在 设置 → 权限 解除");
  ASSERT_TRUE(permissions::revoke_tool_grant("batch_tools"));
}

}  // namespace
}  // namespace zelt::session
