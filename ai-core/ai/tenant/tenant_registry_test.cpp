// The tenant registry as an installation's `tenants.json` holds it: the defaults of a tenant given
// by its id alone, in both forms, the optional policy and hook, and the refusals that fail the file.
#include "ai/tenant/tenant_registry.hpp"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "base/testing/record_reads.hpp"

namespace zelt::tenant {
namespace {

using zelt::testing::read_both;
using zelt::testing::text_error;
using zelt::testing::value_error;

TEST(TenantRegistry, ATenantByItsIdAloneAndItsOptionalParts) {
  for (const char* empty : {"{}", "[]", R"({"tenants":[]})", "[[]]"}) {
    SCOPED_TRACE(empty);
    EXPECT_TRUE(read_both<TenantRegistry>(empty).tenants.empty());
  }
  const Tenant alone{.id = "acme"};
  for (const char* text : {R"({"id":"acme"})", R"(["acme"])", R"({"id":"acme","tool_policy":null,"permission_hook":null})",
                           R"(["acme","",0,[],null,null,[],[]])"}) {
    SCOPED_TRACE(text);
    const Tenant t = read_both<Tenant>(text);
    EXPECT_EQ(t, alone);
    EXPECT_FALSE(t.tool_policy || t.permission_hook);
  }
  // An empty object is a policy with both lists empty, and a hook with its defaults.
  const Tenant with_parts = read_both<Tenant>(R"({"id":"acme","tool_policy":{},"permission_hook":{},"extra":[1]})");
  ASSERT_TRUE(with_parts.tool_policy && with_parts.permission_hook);
  EXPECT_EQ(*with_parts.tool_policy, TenantToolPolicy{});
  EXPECT_EQ(with_parts.permission_hook->command, "");
  EXPECT_EQ(with_parts.permission_hook->timeout_secs, 5u);
  EXPECT_FALSE(with_parts.permission_hook->allow_l3 || with_parts.permission_hook->fail_closed);
  EXPECT_EQ(read_both<TenantWorkspace>(R"(["ws"])"), (TenantWorkspace{.id = "ws"}));

  // A whole file: ids stay as written, repetitions stay, MCP servers are read with their switches.
  const auto registry = tenant_registry_from_json(R"({"tenants":[
    {"id":"acme","name":"Acme","permission_revision":7,
     "workspaces":[{"id":"main","root":"/srv/acme","roles":["dev","owner"]},["main"]],
     "tool_policy":{"allowed_tools":["read_file","shell"],"disallowed_tools":["shell"]},
     "permission_hook":{"command":"/usr/local/bin/hook","timeout_secs":2,"fail_closed":true},
     "mcp_servers":[{"name":"fs","command":"mcp-fs","allowed_tools":["read"],"enabled":false,"credential_ref":"vault:fs"}],
     "enabled_plugins":["notes","notes"]},
    {"id":""}]})");
  ASSERT_TRUE(registry) << registry.error().message;
  ASSERT_EQ(registry->tenants.size(), 2u);
  const Tenant& acme = registry->tenants[0];
  ASSERT_EQ(acme.workspaces.size(), 2u);
  EXPECT_EQ(acme.workspaces[1], (TenantWorkspace{.id = "main"}));
  ASSERT_EQ(acme.mcp_servers.size(), 1u);
  EXPECT_FALSE(acme.mcp_servers[0].enabled);
  EXPECT_EQ(acme.mcp_servers[0].credential_ref, "vault:fs");
  EXPECT_EQ(acme.mcp_servers[0].server.name, "fs");
  EXPECT_EQ(acme.enabled_plugins, (std::vector<std::string>{"notes", "notes"}));
  EXPECT_EQ(registry->tenants[1].id, "");

  // The seam's record carries the policy's two lists and what the tool lists read.
  const tools::TenantRecord record = tenant_record_of(acme);
  EXPECT_EQ(record.id, "acme");
  EXPECT_EQ(record.name, "Acme");
  EXPECT_EQ(record.permission_revision, 7u);
  EXPECT_EQ(record.enabled_plugins, acme.enabled_plugins);
  EXPECT_EQ(record.tool_allow, (std::vector<std::string>{"read_file", "shell"}));
  EXPECT_EQ(record.tool_deny, (std::vector<std::string>{"shell"}));
  const tools::TenantRecord open = tenant_record_of(alone);
  EXPECT_TRUE(open.tool_allow.empty() && open.tool_deny.empty() && open.enabled_plugins.empty());
}

TEST(TenantRegistry, Refusals) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"tenants":[{"name":"Acme"}]})", "missing field `id`"},
      {R"({"tenants":[[]]})", "invalid length 0, expected struct Tenant with 8 elements"},
      {R"({"tenants":[{"id":"a","permission_revision":-1}]})", "invalid value: integer `-1`, expected u64"},
      {R"({"tenants":[{"id":"a","workspaces":[{"root":"/srv"}]}]})", "missing field `id`"},
      {R"({"tenants":[{"id":"a","workspaces":[[]]}]})", "invalid length 0, expected struct TenantWorkspace with 3 elements"},
      {R"({"tenants":[{"id":"a","mcp_servers":[["read"]]}]})", "invalid type: sequence, expected struct TenantMcpServer"},
      {R"({"tenants":[{"id":"a","mcp_servers":[{"command":"x"}]}]})", "missing field `name`"},
      {R"({"tenants":[{"id":"a","tool_policy":{"allowed_tools":null}}]})", "invalid type: null, expected a sequence"},
      {R"({"tenants":[{"id":"a","permission_hook":{"timeout_secs":"5"}}]})", "invalid type: string \"5\", expected u64"},
      {R"({"tenants":null})", "invalid type: null, expected a sequence"},
      {R"("acme")", "invalid type: string \"acme\", expected struct TenantRegistry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<TenantRegistry>(c.text), c.message);
    EXPECT_EQ(value_error<TenantRegistry>(c.text), c.message);
  }
  const auto file = tenant_registry_from_json("{\"tenants\":[\n{\"id\":\"a\",\"enabled_plugins\":[1]}]}");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message, "invalid type: integer `1`, expected a string at line 2 column 30");
}

}  // namespace
}  // namespace zelt::tenant
