// A tenant's MCP server entry on both roads: the tenant's switches and the server entry's keys
// mixed in one object, defaults for the tenant's keys, and the refusals of the object form.
#include "ai/mcp/tenant_mcp_server.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/testing/record_reads.hpp"

namespace zelt::mcp {
namespace {

using zelt::testing::read_both;
using zelt::testing::text_error;
using zelt::testing::value_error;

TEST(TenantMcpServer, TheTenantsKeysAndTheServersKeysReadFromOneObject) {
  const TenantMcpServer only_name = read_both<TenantMcpServer>(R"({"name":"fs"})");
  EXPECT_EQ(only_name, (TenantMcpServer{.server = {.name = "fs"}}));
  EXPECT_TRUE(only_name.enabled);
  EXPECT_EQ(only_name.server.transport, config::McpTransportKind::Auto);
  EXPECT_EQ(only_name.server.max_parallel, 1u);

  const TenantMcpServer mixed = read_both<TenantMcpServer>(
      R"({"command":"npx","enabled":false,"note":{"x":[1]},"name":"fs","allowed_tools":["read"],)"
      R"("args":["a"],"credential_ref":"vault:fs","transport":"sse","max_parallel":3})");
  EXPECT_EQ(mixed, (TenantMcpServer{.allowed_tools = {"read"},
                                    .enabled = false,
                                    .credential_ref = "vault:fs",
                                    .server = {.name = "fs",
                                               .command = "npx",
                                               .args = {"a"},
                                               .transport = config::McpTransportKind::Sse,
                                               .max_parallel = 3}}));
}

TEST(TenantMcpServer, RefusalsOfTheObjectForm) {
  const struct {
    const char* what;
    std::string text;
    const char* message;
  } cases[] = {
      {"an array, even in the right order", R"([["read"],true,"","fs"])",
       "invalid type: sequence, expected struct TenantMcpServer"},
      {"no name", R"({"enabled":true})", "missing field `name`"},
      {"enabled twice", R"({"name":"fs","enabled":true,"enabled":false})", "duplicate field `enabled`"},
      {"name twice", R"({"name":"fs","name":"gs"})", "duplicate field `name`"},
      {"a null switch", R"({"name":"fs","enabled":null})", "invalid type: null, expected a boolean"},
      {"a null credential reference", R"({"name":"fs","credential_ref":null})",
       "invalid type: null, expected a string"},
      {"null tools", R"({"name":"fs","allowed_tools":null})", "invalid type: null, expected a sequence"},
      {"an unknown transport", R"({"name":"fs","transport":"tcp"})",
       "unknown variant `tcp`, expected one of `auto`, `http`, `sse`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(text_error<TenantMcpServer>(c.text), c.message);
  }
  // The value road sees a repeated key only once; the other refusals are the same.
  EXPECT_EQ(value_error<TenantMcpServer>(R"({"enabled":true})"), "missing field `name`");
  EXPECT_EQ(value_error<TenantMcpServer>(R"([])"), "invalid type: sequence, expected struct TenantMcpServer");
}

}  // namespace
}  // namespace zelt::mcp
