#include "ai/permissions/coordinator_calls.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelt::permissions {
namespace {

TeamRoster team_with(std::vector<std::string> member_tools) {
  TeamRoster team;
  team.name = "core";
  team.coordinator = "lead";
  team.members.push_back({"lead", {"write_file", "git", "fetch_url", "run_shell_command"}});
  team.members.push_back({"dev", std::move(member_tools)});
  return team;
}

TEST(DocOnlyWriteCall, TheCoordinatorsOwnCalls) {
  const auto busy = team_with({"write_file", "fetch_url", "run_shell_command"});
  const auto idle = team_with({});
  TeamRoster alone;
  alone.coordinator = "lead";
  alone.members.push_back({"lead", {"write_file", "run_shell_command"}});
  const struct {
    const char* name;
    const TeamRoster& team;
    std::string tool;
    nlohmann::json args;
    bool passes;
  } cases[] = {
      {"document in capitals with backslashes", busy, "write_file", {{"path", "docs\\README.MD"}}, true},
      {"leading ./ removed", busy, "write_file", {{"path", "./././notes.txt"}}, true},
      {"source file a member writes", busy, "write_file", {{"path", "src/main.rs"}}, false},
      {"source file nobody else writes", idle, "write_file", {{"path", "src/main.rs"}}, true},
      {"path not a string, file ignored", busy, "write_file", {{"path", 3}, {"file", "a.md"}}, false},
      {"file used without path", busy, "write_file", {{"file", "a.md"}}, true},
      {"dot in a folder name only", busy, "write_file", {{"path", "v1.md/main"}}, false},
      {"git status always delegated", idle, "git", {{"action", "status"}}, false},
      {"git log passes", busy, "git", {{"action", "log"}}, true},
      {"git diff passes", busy, "git", {{"action", "diff"}}, true},
      {"git without action", idle, "git", nlohmann::json::object(), false},
      {"fetch_url listed by a member", busy, "fetch_url", {{"url", "https://x.test"}}, false},
      {"fetch_url listed by nobody else", idle, "fetch_url", {{"url", "https://x.test"}}, true},
      {"read_file without the member test", busy, "read_file", {{"path", "a.rs"}}, true},
      {"a coordination tool", busy, "delegate_to_agent", nlohmann::json::object(), true},
      {"memory tool", busy, "remember", nlohmann::json::object(), true},
      {"shell listed by a member", busy, "run_shell_command", {{"command", "ls"}}, false},
      {"team of the coordinator alone", alone, "run_shell_command", {{"command", "ls"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_doc_only_write_call(c.team, c.tool, c.args), c.passes);
  }
}

// The roster of a preset-shaped organisation: the coordinator is the agent of the coordinator
// role, and the rule sees what the other roles' tools allow.
TEST(DocOnlyWriteCall, TheRosterOfAnOrganisation) {
  agent_org::OrgDefinition org;
  org.name = "开发";
  org.coordinator = "firstmate";
  agent_org::OrgRole lead;
  lead.id = "firstmate";
  lead.agent = " firstmate ";
  lead.tools = {"write_file"};
  agent_org::OrgRole builder;
  builder.id = "builder";
  builder.agent = "developer";
  builder.tools = {"write_file", "run_shell_command"};
  org.roles = {lead, builder};
  const TeamRoster roster = team_roster(org);
  EXPECT_EQ(roster.name, "开发");
  EXPECT_EQ(roster.coordinator, "firstmate");
  ASSERT_EQ(roster.members.size(), 2u);
  EXPECT_EQ(roster.members[1].agent_id, "developer");
  EXPECT_FALSE(is_doc_only_write_call(roster, "run_shell_command", {{"command", "make"}}));
  org.roles.pop_back();
  EXPECT_TRUE(is_doc_only_write_call(team_roster(org), "run_shell_command", {{"command", "make"}}));
}

}  // namespace
}  // namespace zelt::permissions
