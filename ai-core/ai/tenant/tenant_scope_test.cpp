// Tenant contexts against a real `tenants.json` in a temporary data directory: how a turn's
// organisation resolves to a tenant, workspace and role, what validation refuses (a raised
// revision included), the tool, plugin and MCP checks, and a file that does not read.
#include "ai/tenant/tenant_scope.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::tenant {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTenantScopeFile = R"({"tenants":[
  {"id":"acme","permission_revision":3,
   "workspaces":[{"id":"w1","roles":["dev","ops"]},{"id":"w2"}],
   "tool_policy":{"allowed_tools":["read_file","run_command"],"disallowed_tools":["run_command"]},
   "enabled_plugins":["alpha"],
   "mcp_servers":[{"name":"docs","command":"docs-server","allowed_tools":["search"]},
                  {"name":"off","command":"off-server","enabled":false},
                  {"name":"all","url":"http://127.0.0.1:1/mcp","allowed_tools":["*"]}]},
  {"id":"t2","workspaces":[{"id":"shop","roles":["clerk"]}]},
  {"id":"acme","name":"a later duplicate, never read"}]})";

class TenantScopeFiles : public ::testing::Test {
 protected:
  void write_tenants(std::string_view text) { zelt::testing::write_file(tenants_file(), text); }
  // Runs the checks of the thread's slot under `context`, then empties the slot again.
  tools::ScopedTenantContext enter(const TenantContext& context) { return tools::ScopedTenantContext(context); }

  void SetUp() override { tools::install_tenant_services(tenant_services()); }
  void TearDown() override { tools::install_tenant_services({}); }

 private:
  zelt::testing::ScopedTempDir data_;
  zelt::testing::ScopedEnv env_{"ZELT_DATA_DIR", data_.path().string()};
};

TEST_F(TenantScopeFiles, ATurnsOrganisationResolvesItsTenantWorkspaceAndRole) {
  const struct {
    std::optional<std::string_view> key;
    std::optional<std::string_view> actor;
    const char* tenant;
    const char* workspace;
    const char* role;
    const char* actor_id;
    std::uint64_t revision;
  } cases[] = {
      {std::nullopt, std::nullopt, "default", "default", "owner", "local", 0},
      {"  ", "telegram:42", "default", "default", "owner", "telegram:42", 0},
      {" acme ", std::nullopt, "acme", "w1", "dev", "local", 3},
      {"shop", std::nullopt, "t2", "shop", "clerk", "local", 0},
      {"w2", std::nullopt, "acme", "w2", "owner", "local", 3},
      {"nobody", std::nullopt, "default", "default", "owner", "local", 0},
  };
  write_tenants(kTenantScopeFile);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key.value_or("(none)"));
    const TenantContext context = resolve_tenant_workspace(c.key, c.actor);
    EXPECT_EQ(context.tenant_id, c.tenant);
    EXPECT_EQ(context.workspace_id, c.workspace);
    EXPECT_EQ(context.role, c.role);
    EXPECT_EQ(context.actor_id, c.actor_id);
    EXPECT_EQ(context.permission_revision, c.revision);
    EXPECT_TRUE(lookup_tenant_for_workspace(context)) << lookup_tenant_for_workspace(context).error();
  }
  // Without a file every context is the built-in default tenant's, and it validates.
  fs::remove(tenants_file());
  const TenantContext plain = resolve_tenant_workspace("acme", std::nullopt);
  EXPECT_EQ(plain.tenant_id, "default");
  EXPECT_EQ(lookup_tenant_for_workspace(plain)->name, "Default");
}

TEST_F(TenantScopeFiles, ValidationRefusesWhatTheFileNoLongerHolds) {
  write_tenants(kTenantScopeFile);
  const struct {
    TenantContext context;
    const char* error;
  } cases[] = {
      {{"ghost", "default", "local", "owner", 0}, "未知租户 `ghost`"},
      {{"acme", "w1", "local", "dev", 2}, "租户 `acme` 权限已变更（revision 2 → 3），请重新授权"},
      {{"acme", "w9", "local", "dev", 3}, "租户 `acme` 不存在 workspace `w9`"},
      {{"acme", "w1", "local", "guest", 3}, "角色 `guest` 不在 workspace `w1` 的允许列表"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const auto found = lookup_tenant_for_workspace(c.context);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), c.error);
  }
}

TEST_F(TenantScopeFiles, ARaisedRevisionRefusesTheRunningScopeUntilTheNextTurn) {
  write_tenants(R"({"tenants":[{"id":"t2","permission_revision":3}]})");
  const TenantContext turn = resolve_tenant_workspace("t2", std::nullopt);
  const auto inside = enter(turn);
  EXPECT_EQ(tenant_scope_error(), std::nullopt);
  write_tenants(R"({"tenants":[{"id":"t2","permission_revision":4}]})");
  EXPECT_EQ(tenant_scope_error(), "租户 `t2` 权限已变更（revision 3 → 4），请重新授权");
  EXPECT_EQ(tools::current_tenant_record().error(), "租户 `t2` 权限已变更（revision 3 → 4），请重新授权");
  EXPECT_FALSE(current_tenant_record());
  // The next turn resolves the new revision.
  const auto next = enter(resolve_tenant_workspace("t2", std::nullopt));
  EXPECT_EQ(tenant_scope_error(), std::nullopt);
  EXPECT_EQ(current_tenant()->permission_revision, 4u);
}

TEST_F(TenantScopeFiles, ToolPluginAndMcpChecksFollowTheTenant) {
  write_tenants(kTenantScopeFile);
  // Outside any tenant everything is allowed.
  EXPECT_TRUE(tenant_plugin_enabled("beta"));
  EXPECT_TRUE(tenant_mcp_tool_allowed("off", "x"));
  EXPECT_TRUE(tenant_mcp_servers(std::nullopt).empty());

  const auto inside = enter(resolve_tenant_workspace("acme", std::nullopt));
  const auto tenant = current_tenant_record();
  ASSERT_TRUE(tenant);
  const struct {
    const char* tool;
    std::optional<std::string> denial;
  } tools_cases[] = {{"read_file", std::nullopt},
                     {"run_command", "工具 `run_command` 被租户策略禁用"},
                     {"write_file", "工具 `write_file` 不在租户允许列表"}};
  for (const auto& c : tools_cases) {
    SCOPED_TRACE(c.tool);
    EXPECT_EQ(tenant_tool_denial_text(*tenant, c.tool), c.denial);
  }
  EXPECT_EQ(tenant_tool_denial_text(default_tenant(), "run_command"), std::nullopt);
  EXPECT_EQ(tenant_tool_denial_text(Tenant{.id = "x", .tool_policy = TenantToolPolicy{}}, "any"), std::nullopt);

  EXPECT_TRUE(tenant_plugin_enabled("alpha"));
  EXPECT_FALSE(tenant_plugin_enabled("beta"));
  EXPECT_EQ(plugin_name_of_source(" plugin: alpha "), std::nullopt);
  EXPECT_EQ(plugin_name_of_source("plugin: alpha "), "alpha");
  EXPECT_EQ(plugin_name_of_source("plugin:  "), std::nullopt);

  const struct {
    const char* server;
    const char* tool;
    bool allowed;
  } mcp_cases[] = {{"docs", "search", true}, {"docs", "delete", false}, {"off", "x", false},
                   {"all", "anything", true}, {"unlisted", "x", true}};
  for (const auto& c : mcp_cases) {
    SCOPED_TRACE(std::string(c.server) + "/" + c.tool);
    EXPECT_EQ(tenant_mcp_tool_allowed(c.server, c.tool), c.allowed);
  }
  std::vector<std::string> offered;
  for (const auto& server : current_tenant_mcp_servers()) offered.push_back(server.server.name);
  EXPECT_EQ(offered, (std::vector<std::string>{"docs", "all"}));
  EXPECT_EQ(tenant_ai_dir("acme"), fs::path(std::getenv("ZELT_DATA_DIR")) / "tenants" / "acme" / "ai");
  EXPECT_EQ(tenant_ai_dir("default"), tenant_ai_dir(""));
}

// The file guards access: one that exists but does not read refuses every call of every scope,
// the default tenant's included, and never counts as "no tenants".
TEST_F(TenantScopeFiles, AFileThatDoesNotReadRefusesInsteadOfLiftingTheLists) {
  write_tenants(R"({"tenants":[{"id":"default","tool_policy":{"disallowed_tools":["run_command"]}}]} x)");
  const TenantContext turn = resolve_tenant_workspace("acme", std::nullopt);
  EXPECT_EQ(turn.tenant_id, "default");
  const auto inside = enter(turn);
  const auto error = tenant_scope_error();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->rfind("无法读取 tenants.json（", 0), 0u) << *error;
  EXPECT_FALSE(tenant_plugin_enabled("alpha"));
  EXPECT_FALSE(tenant_mcp_tool_allowed("docs", "search"));
  EXPECT_FALSE(load_tenants());
}

TEST_F(TenantScopeFiles, AScopedContextIsTheThreadsOwnAndIsPutBack) {
  write_tenants(kTenantScopeFile);
  {
    const auto outer = enter(resolve_tenant_workspace("acme", std::nullopt));
    {
      const auto inner = enter(resolve_tenant_workspace("shop", std::nullopt));
      EXPECT_EQ(current_tenant()->tenant_id, "t2");
      std::optional<TenantContext> seen_elsewhere = TenantContext{};
      std::thread([&] { seen_elsewhere = current_tenant(); }).join();
      EXPECT_EQ(seen_elsewhere, std::nullopt);
    }
    EXPECT_EQ(current_tenant()->tenant_id, "acme");
  }
  EXPECT_EQ(current_tenant(), std::nullopt);
}

}  // namespace
}  // namespace zelt::tenant
