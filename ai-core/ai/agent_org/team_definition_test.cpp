#include "ai/agent_org/team_definition.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace zelt::agent_org {
namespace {

TEST(TeamSpec, EmptyObjectAndBothFormsOfAMember) {
  const auto empty = record::from_text<TeamSpec>("{}");
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_TRUE(empty->id.empty() && empty->name.empty() && empty->template_name.empty());
  EXPECT_TRUE(empty->members.empty());
  EXPECT_FALSE(empty->force);

  const auto team = record::from_text<TeamSpec>(
      R"({"template":"t","members":[{"agent":"a1","x":1},["lead","Ann","a2"]],"force":true})");
  ASSERT_TRUE(team) << team.error().message;
  EXPECT_EQ(team->template_name, "t");
  ASSERT_EQ(team->members.size(), 2u);
  EXPECT_EQ(team->members[0].agent, "a1");
  EXPECT_TRUE(team->members[0].role_id.empty());
  EXPECT_EQ(team->members[1].role_id, "lead");
  EXPECT_EQ(team->members[1].name, "Ann");
  EXPECT_TRUE(team->force);
}

TEST(TeamSpec, Refusals) {
  const struct {
    std::string body;
    std::string message;
  } cases[] = {
      {R"({"members":[{"role_id":"r"}]})", "missing field `agent` at line 1 column 27"},
      {R"({"members":[["r","n"]]})", "invalid length 2, expected struct TeamMemberSpecInput with 3 elements at line 1 column 21"},
      {R"({"name":null})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto read = record::from_text<TeamSpec>(c.body);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, c.message);
  }
}

TEST(TeamRoles, MembersBecomeRolesInOrder) {
  const std::vector<TeamMemberSpecInput> one = {{"", "", " coder "}};
  const auto roles = team_roles_from_members(one).value();
  ASSERT_EQ(roles.size(), 1u);
  EXPECT_EQ(roles[0].id, "coder");
  EXPECT_EQ(roles[0].name, "coder");
  EXPECT_EQ(roles[0].agent, "coder");
  EXPECT_EQ(roles[0].instructions, "按 Firstmate 的 brief 执行；完成后用 agent_org(action=update) 汇报。");
  EXPECT_FALSE(roles[0].reports_to || roles[0].worktree);

  const struct {
    std::vector<TeamMemberSpecInput> members;
    const char* error;
  } refusals[] = {
      {{}, "团队至少需要一个成员"},
      {{{"", "", "coder"}, {"", "", "coder"}}, "重复成员角色 id `coder`"},
      {{{"lead", "Lead", "   "}}, "团队成员缺少 agent"},
      {{{"a b", "", "coder"}}, "非法 id `a b`（只允许字母/数字/-/_）"},
      {{{"a.b", "", "coder"}}, "非法 id `a.b`（只允许字母/数字/-/_）"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.error);
    EXPECT_EQ(team_roles_from_members(r.members).error(), r.error);
  }
}

}  // namespace
}  // namespace zelt::agent_org
