#include "ai/agent_org/org_tool_args.hpp"

#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/org_definition.hpp"
#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/org_tool_actions.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::agent_org {
namespace {

using nlohmann::json;

class ToolOrgId : public ::testing::Test {
 protected:
  void add_org(const std::string& id) const {
    OrgDefinition org;
    org.id = id;
    org.name = id;
    org.coordinator = "lead";
    org.roles = {{.id = "lead", .name = "Lead", .agent = "lead-agent"}};
    const auto dir = org_dir(dir_.path(), id);
    ASSERT_TRUE(dir);
    ASSERT_TRUE(write_org_file(*dir / "org.json", org_definition_file_text(org)));
  }
  std::string resolved(std::string_view requested, std::string_view session) const {
    const auto id = resolve_tool_org_id(dir_.path(), requested, session);
    return id ? *id : "error:" + id.error();
  }
  zelt::testing::ScopedTempDir dir_;
};

TEST_F(ToolOrgId, RequestedThenAnOpeningBindingThenTheOnlyOrganisation) {
  EXPECT_EQ(resolved("", ""), "error:没有找到 org；请先 agent_org(action=init)");
  add_org("alpha");
  const struct {
    const char* requested;
    const char* session;
    const char* expected;
  } one_org[] = {
      {"  beta  ", "", "beta"},  // taken as given (trimmed); the operation opening it checks it
      {"   ", "", "alpha"},      // blanks only: ignored
      {"", " alpha ", "alpha"},
      {"", "gone", "alpha"},  // a stale binding is passed over
  };
  for (const auto& c : one_org) {
    SCOPED_TRACE(std::string(c.requested) + "|" + c.session);
    EXPECT_EQ(resolved(c.requested, c.session), c.expected);
  }
  add_org("beta");
  EXPECT_EQ(resolved("", "gone"),
            "error:当前会话未绑定 org，且项目有多个 org；请先 /org <id>，或在调用中显式传 org_id");
  EXPECT_EQ(resolved("", "beta"), "beta");
}

TEST(OrgToolArgs, MembersNeedAnAgentEachAndKeepTheirOrder) {
  EXPECT_EQ(parse_team_members(json{{"members", "a"}}).error(), "team_create/team_update 需要 members 数组");
  EXPECT_EQ(parse_team_members(json::object()).error(), "team_create/team_update 需要 members 数组");
  const auto members = parse_team_members(json::parse(
      R"({"members":[{"agent":" dev ","role_id":" r ","name":7},{"agent":"ops","name":"Ops"}]})"));
  ASSERT_TRUE(members) << members.error();
  ASSERT_EQ(members->size(), 2u);
  EXPECT_EQ((*members)[0].agent, "dev");
  EXPECT_EQ((*members)[0].role_id, " r ");  // copied unchanged
  EXPECT_EQ((*members)[0].name, "");        // of the wrong type: absent
  EXPECT_EQ((*members)[1].name, "Ops");
  for (const char* bad : {R"({"members":[{"agent":"a"},{"role_id":"b"}]})", R"({"members":[{"agent":"  "}]})",
                          R"({"members":[{"agent":3}]})", R"({"members":["a"]})"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parse_team_members(json::parse(bad)).error(), "members[] 每项都需要 agent");
  }
}

TEST(OrgToolArgs, TagsFromAStringOrAnArray) {
  using Tags = std::vector<std::string>;
  EXPECT_EQ(parse_memory_tags(json{{"tags", ", ，，a ， b"}}), (Tags{"a", "b"}));
  EXPECT_EQ(parse_memory_tags(json{{"tags", json::array({" x ", 1, "y"})}}), (Tags{" x ", "y"}));
  EXPECT_EQ(parse_memory_tags(json{{"tags", 5}}), Tags{});
  EXPECT_EQ(parse_memory_tags(json::object()), Tags{});
}

TEST(OrgToolArgs, ReviewVerdictWords) {
  const struct {
    const char* word;
    std::optional<Verdict> verdict;
  } cases[] = {{"PASSED", Verdict::Pass}, {" approve", Verdict::Pass}, {"pass", Verdict::Pass},
               {"reject ", Verdict::Fail}, {"Failed", Verdict::Fail}, {"fail", Verdict::Fail},
               {"ok", std::nullopt},      {"", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(parse_review_verdict(c.word), c.verdict);
  }
}

TEST(OrgToolArgs, JoinKeepsTheTailByCharacters) {
  EXPECT_EQ(join_and_keep_tail("", "甲乙丙", 2), "乙丙");
  EXPECT_EQ(join_and_keep_tail("a", "b", 10), "a\n\nb");
  EXPECT_EQ(join_and_keep_tail(" a ", " b ", 3), "\n\nb");
}

TEST(OrgToolActions, FortyThreeDistinctActionsTwentySevenOfThemWriting) {
  std::set<std::string_view> names(kOrgToolActionNames.begin(), kOrgToolActionNames.end());
  EXPECT_EQ(names.size(), 43u);
  std::size_t writing = 0;
  for (const auto& action : kOrgToolActions) writing += is_org_write_action(action.name) ? 1 : 0;
  EXPECT_EQ(writing, 27u);
  for (const char* read : {"status", "merge_list", "ticket_list", "", "Init"}) EXPECT_FALSE(is_org_write_action(read));
  for (const char* write : {"init", "merge_apply", "template_save", "routine_sync"}) EXPECT_TRUE(is_org_write_action(write));
}

}  // namespace
}  // namespace zelt::agent_org
