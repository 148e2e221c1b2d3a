#include "ai/team_im/team_role_check.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/team_im/team_im_fixture.hpp"
#include "ai/tool_catalog/execute/dispatch_services.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"

namespace zelt::team_im {
namespace {

using testing::team_im_org;

// An organisation "acme": coordinator "lead", "dev" (agent dev-agent) limited to the shell, "qa"
// (agent qa-agent) with every tool, the capability review and no approve, "closer" with approve.
class TeamRoleChecks : public testing::TeamImProject {
 protected:
  TeamRoleChecks() {
    auto org = team_im_org("acme", {});
    org.roles[1].tools = {"run_shell"};
    org.roles.push_back({.id = "qa", .name = "QA", .agent = "qa-agent", .capabilities = {"review"}});
    org.roles.push_back({.id = "closer", .name = "Closer", .agent = "closer-agent", .capabilities = {"approve"}});
    write_org(org);
  }
};

TEST_F(TeamRoleChecks, ARoleWithAToolListCallsOnlyThoseAndTheToolsEveryAgentKeeps) {
  const std::string shell(tools::canonical_tool_name("run_shell"));
  const struct {
    const char* org;
    const char* role;
    const char* tool;
    bool allowed;
  } cases[] = {
      {"acme", "dev-agent", "run_shell", true},
      {"acme", "dev", shell.c_str(), true},  // the role's id finds it too, names compared consolidated
      {"acme", " dev-agent ", "read_file", true},
      {"acme", "dev-agent", "ask_user", true},
      {"acme", "dev-agent", "list_dir", true},  // an older name of an always-kept tool
      {"acme", "dev-agent", "write_file", false},
      {"acme", "dev-agent", "web_fetch", false},
      {"acme", "qa-agent", "write_file", true},     // no tools listed: every tool
      {"acme", "stranger", "write_file", true},     // no role of the organisation
      {"acme", "  ", "write_file", true},           // no role
      {"", "dev-agent", "write_file", true},        // no organisation
      {"missing", "dev-agent", "write_file", true}  // an organisation that does not load
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.org) + " " + c.role + " " + c.tool);
    const auto refusal = org_role_allows_tool(project(), c.org, c.role, c.tool);
    EXPECT_EQ(!refusal.has_value(), c.allowed) << refusal.value_or("");
  }
  EXPECT_EQ(org_role_allows_tool(project(), "acme", "dev-agent", "write_file"),
            "⛔ 团队角色 `dev` 不允许工具 `write_file`（平台角色权限）。需要时请 Coordinator 用 agent_org(team_update) "
            "更新角色的 tools，或交给有权限的角色执行。");
  EXPECT_FALSE(org_role_allows_tool({}, "acme", "dev-agent", "write_file")) << "no project root";
}

TEST_F(TeamRoleChecks, OrganisationActionsFollowTheCoordinatorAndTheCapabilities) {
  const struct {
    const char* role;
    const char* action;
    const char* arguments;
    const char* refusal;  // empty: allowed
  } cases[] = {
      {"dev-agent", "merge_apply", "{}", "⛔ 团队动作 `merge_apply` 仅 coordinator（lead）可执行；当前角色 `dev`"},
      {"dev", "secondmate_dispatch", "{}", "⛔ 团队动作 `secondmate_dispatch` 仅 coordinator（lead）可执行；当前角色 `dev`"},
      {"dev-agent", "veto", "{}", "⛔ 角色 `dev` 没有 review capability，不能执行 `veto`"},
      {"qa-agent", "veto", "{}", ""},
      {"qa-agent", "resolve_veto", "{}", ""},
      {"dev-agent", "update", R"({"status":" done "})", "⛔ 角色 `dev` 不能把工作项标为 `done`；请交 coordinator 收尾"},
      {"qa-agent", "update", R"({"status":"cancelled"})", "⛔ 角色 `qa` 不能把工作项标为 `cancelled`；请交 coordinator 收尾"},
      {"closer-agent", "update", R"({"status":"done"})", ""},
      {"dev-agent", "update", R"({"status":"review"})", ""},
      {"dev-agent", "update", R"({"status":5})", ""},
      {"dev-agent", "update", "{}", ""},
      {"dev-agent", "status", "{}", ""},
      {"lead-agent", "merge_apply", "{}", ""},  // the coordinator may do everything
      {"lead", "update", R"({"status":"done"})", ""},
      {"stranger", "merge_apply", "{}", ""},
      {"", "merge_apply", "{}", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.role) + " " + c.action + " " + c.arguments);
    const auto refusal = check_team_action(project(), "acme", c.role, c.action, nlohmann::json::parse(c.arguments));
    EXPECT_EQ(refusal.value_or(""), c.refusal);
  }
  EXPECT_FALSE(check_team_action(project(), "missing", "dev-agent", "merge_apply", {}));
}

TEST_F(TeamRoleChecks, TheInstalledCheckIsTheDispatchRoleSlotAndKeepsTheOtherServices) {
  const auto before = *tools::dispatch_services();
  tools::DispatchServices services;
  services.side_effect_key = [](std::string_view, const nlohmann::json&) -> std::optional<std::string> { return "k"; };
  tools::install_dispatch_services(services);
  install_team_role_checks();
  const auto installed = tools::dispatch_services();
  ASSERT_TRUE(installed->org_role_refusal);
  EXPECT_TRUE(installed->side_effect_key);
  EXPECT_TRUE(installed->org_role_refusal(project(), "acme", "dev-agent", "write_file").has_value());
  tools::install_dispatch_services(before);
}

}  // namespace
}  // namespace zelt::team_im
