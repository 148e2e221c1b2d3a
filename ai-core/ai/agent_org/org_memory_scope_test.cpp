#include "ai/agent_org/org_memory_scope.hpp"

#include <gtest/gtest.h>

#include "ai/agent_org/org_definition.hpp"
#include "ai/agent_org/org_folder.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::agent_org {
namespace {

// Coordinator "lead"; "dev" reports to it; "solo" reports to nobody.
class OrgMemoryScope : public ::testing::Test {
 protected:
  void SetUp() override {
    OrgDefinition org;
    org.id = "team";
    org.name = "Team";
    org.coordinator = "lead";
    org.workspace = ".zelt-agent/org/team";
    org.roles = {{.id = "lead", .name = "Lead", .agent = "lead-agent"},
                 {.id = "dev", .name = "Dev", .agent = "dev-agent", .reports_to = "lead"},
                 {.id = "solo", .name = "Solo", .agent = "solo-agent"}};
    const auto dir = org_dir(dir_.path(), "team");
    ASSERT_TRUE(dir);
    ASSERT_TRUE(write_org_file(*dir / "org.json", org_definition_file_text(org)));
  }
  std::string scope_of(std::string_view agent, std::string_view scope, std::string_view role) const {
    const auto owner = resolve_org_memory_scope(dir_.path(), "team", agent, scope, role);
    return owner ? "ok:" + *owner : "error:" + owner.error();
  }
  zelt::testing::ScopedTempDir dir_;
};

TEST_F(OrgMemoryScope, PrivilegedRolesWriteForAnyoneOthersOnlyForThemselves) {
  const struct {
    const char* agent;
    const char* scope;
    const char* role;
    const char* expected;
  } cases[] = {
      {"lead-agent", "", "", "ok:lead"},
      {" lead ", "org", "", "ok:lead"},  // a role id stands for its agent
      {"lead-agent", "role", "nobody", "ok:nobody"},  // the requested role is not checked against the roles
      {"solo-agent", "org", "", "ok:solo"},           // no reports_to: privileged
      {"solo-agent", "role", "dev", "ok:dev"},
      {"dev-agent", " ROLE ", "", "ok:dev"},
      {"dev-agent", "role", "dev", "ok:dev"},
      {"dev-agent", "session", "lead", "ok:dev"},
      {"dev-agent", "org", "", "error:只有 coordinator（lead）能写 org scope 记忆；请写 role scope 或请 coordinator 代写"},
      {"dev-agent", "role", " lead ", "error:角色 `dev` 不能写其他角色 `lead` 的 role scope 记忆"},
      {"dev-agent", "team", "", "error:未知记忆 scope `team`（可用 org / role / session）"},
      {" stranger ", "org", "", "error:当前 Agent `stranger` 不属于 org `team`，不能写团队记忆"},
      {"  ", "org", "", "error:当前 Agent `` 不属于 org `team`，不能写团队记忆"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.agent) + "/" + c.scope + "/" + c.role);
    EXPECT_EQ(scope_of(c.agent, c.scope, c.role), c.expected);
  }
}

TEST_F(OrgMemoryScope, AnOrganisationThatDoesNotOpenIsTheError) {
  const auto owner = resolve_org_memory_scope(dir_.path(), "gone", "lead-agent", "org", "");
  ASSERT_FALSE(owner);
  EXPECT_NE(owner.error().find("读取"), std::string::npos) << owner.error();
}

}  // namespace
}  // namespace zelt::agent_org
