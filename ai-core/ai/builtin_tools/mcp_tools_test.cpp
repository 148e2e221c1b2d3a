#include "ai/builtin_tools/mcp_tools.hpp"

#include <gtest/gtest.h>

#include "ai/mcp/mcp_testing.hpp"
#include "ai/mcp/pool/mcp_pool.hpp"
#include "ai/mcp/pool/mcp_tool_index.hpp"
#include "ai/tenant/tenant_scope.hpp"
#include "ai/tool_catalog/registry/turn_context.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::tools::builtin {
namespace {

class McpToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto config = std::make_shared<config::AiConfig>();
    config->task.mcp = mcp::testing::mcp_settings_with({mcp::testing::scripted_mcp_entry("s")});
    config->task.mcp.auto_start = true;
    config->task.non_shell_container = config::NonShellContainerMode::Off;
    context_.config = config;
    tools::install_tenant_services(tenant::tenant_services());
  }
  void TearDown() override {
    (void)mcp::reload_mcp_pool(config::McpSettings{}, std::nullopt);
    tools::install_tenant_services({});
  }
  std::expected<std::string, std::string> call(const nlohmann::json& arguments) {
    return run_mcp_call_tool(arguments, context_);
  }

  ToolContext context_;
};

TEST_F(McpToolsTest, RefusalsComeBeforeAnyServerIsReached) {
  const struct {
    const char* arguments;
    const char* refusal;
  } cases[] = {
      {R"({})", "缺少 server"},
      {R"({"server":5,"tool":"echo"})", "缺少 server"},
      {R"({"server":"  ","tool":"echo"})", "缺少 server"},
      {R"({"server":"s"})", "缺少 tool"},
      {R"({"server":"s","tool":" "})", "缺少 tool"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(call(nlohmann::json::parse(c.arguments)), std::unexpected(std::string(c.refusal)));
  }
  auto turn = std::make_shared<TurnContext>();
  turn->cancel = base::make_cancel_flag();
  turn->cancel->store(true);
  {
    ScopedTurnContext cancelled(turn);
    EXPECT_EQ(call({{"server", "s"}, {"tool", "echo"}}),
              std::unexpected(std::string("⏹ mcp_call 已被用户中止（未发起调用）")));
  }
  auto contained = std::make_shared<config::AiConfig>(context_config(context_));
  contained->task.non_shell_container = config::NonShellContainerMode::On;
  ToolContext in_container = context_;
  in_container.config = contained;
  const auto refused = run_mcp_call_tool({{"server", "s"}, {"tool", "echo"}}, in_container);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("task.non_shell_container=on")) << refused.error();
  EXPECT_EQ(mcp::shared_mcp_connection_pid("s"), std::nullopt) << "no server was started";
}

TEST_F(McpToolsTest, TheCallReachesTheServerWithItsArguments) {
  EXPECT_EQ(mcp::lookup_mcp_tool_entry("s", "echo"), std::nullopt) << "not registered before the first call";
  EXPECT_EQ(call({{"server", " s "}, {"tool", " echo "}}), "{}");
  EXPECT_TRUE(mcp::lookup_mcp_tool_entry("s", "echo").has_value());
  EXPECT_EQ(call(nlohmann::json::parse(R"({"server":"s","tool":"echo","arguments":null})")), "{}");
  EXPECT_EQ(call(nlohmann::json::parse(R"({"server":"s","tool":"echo","arguments":{"q":[1,"二"]}})")), R"({"q":[1,"二"]})");
  EXPECT_EQ(call({{"server", "s"}, {"tool", "read_notes"}}), "notes");
}

TEST_F(McpToolsTest, TheTenantsListDecidesForTheServersItNames) {
  zelt::testing::write_file(tenant::tenants_file(), R"({"tenants":[{"id":"acme","workspaces":[{"id":"w1"}],
    "mcp_servers":[{"name":"s","command":"zelt-no-such-mcp-program","allowed_tools":["read_notes"]}]}]})");
  ScopedTenantContext acme(tenant::resolve_tenant_workspace("acme", std::nullopt));
  EXPECT_EQ(call({{"server", "s"}, {"tool", "echo"}}),
            std::unexpected(std::string("⛔ 租户策略不允许调用 MCP 工具 `s/echo`")));
  // A server the tenant does not list passes the tenant check (and is then not found).
  EXPECT_EQ(call({{"server", "elsewhere"}, {"tool", "echo"}}),
            std::unexpected(std::string("未找到 MCP 服务器「elsewhere」")));
}

TEST_F(McpToolsTest, StatusTellsAnOffPoolWithoutTouchingIt) {
  ToolContext off;
  EXPECT_EQ(mcp_status_tool(off), "MCP 未启用（task.mcp.enabled=false）");
  const std::string status = mcp_status_tool(context_);
  EXPECT_NE(status.find("## s ✅ 已连接 · 13 工具"), std::string::npos) << "the status runs the auto-start\n" << status;
}

}  // namespace
}  // namespace zelt::tools::builtin
