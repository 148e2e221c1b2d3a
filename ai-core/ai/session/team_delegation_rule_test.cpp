#include "ai/session/team_delegation_rule.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "ai/session/project_root_switch.hpp"
#include "ai/session/session_testing.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::session {
namespace {

using delegation::DelegationAuthState;

// The organisation lookup stands in for the organisation folder: it gives `org` for any id, or
// fails when the test removed it, and records what it was asked.
class OrgServices : public testing::RecordingServices {
 public:
  std::optional<agent_org::OrgDefinition> org;
  std::vector<std::pair<std::string, std::string>> lookups;
  Result<agent_org::ResolvedOrg> resolve_current_org(Session&, std::string_view root, std::string_view id) override {
    lookups.emplace_back(std::string(root), std::string(id));
    if (!org) return std::unexpected(Error("没有找到 org；请先 agent_org(action=init)"));
    return agent_org::ResolvedOrg{*org, 1700000000};
  }
};

agent_org::OrgDefinition core_team() {
  agent_org::OrgDefinition org;
  org.id = "core";
  org.name = "核心团队";
  org.coordinator = "lead";
  org.roles = {testing::org_role("lead", "负责人", "firstmate"), testing::org_role("dev", "开发", "developer")};
  return org;
}

class TeamDelegationRuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = std::filesystem::temp_directory_path() / ("zelt-team-rule-" + std::to_string(::getpid()));
    for (const char* name : {"a", "b"}) std::filesystem::create_directories(base_ / name);
    a_ = std::filesystem::canonical(base_ / "a").string();
    b_ = std::filesystem::canonical(base_ / "b").string();
    reset_session();
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  // The coordinator of team "core" in project a, allowed to delegate there.
  void reset_session() {
    services_ = std::make_shared<OrgServices>();
    services_->org = core_team();
    session_ = testing::session_with(services_);
    session_.agent_id = "firstmate";
    session_.org_id = session_.team_id = "core";
    session_.config.project_root = a_;
    allow_for(a_);
    session_.current_user_text = "把登录功能做完";
  }
  void allow_for(std::optional<std::string> root) {
    session_.delegation_auth = {DelegationAuthState::Allowed, std::move(root)};
  }
  std::optional<std::string> required_team() {
    auto org = services_of(session_).team_delegation_required(session_);
    if (!org) return std::nullopt;
    return org->name;
  }

  std::filesystem::path base_;
  std::string a_, b_;
  std::shared_ptr<OrgServices> services_;
  Session session_;
};

TEST_F(TeamDelegationRuleTest, TheBoundCoordinatorMustDelegateAndGetsItsTeam) {
  const auto org = services_of(session_).team_delegation_required(session_);
  ASSERT_TRUE(org.has_value());
  EXPECT_EQ(*org, core_team());
  EXPECT_EQ(services_->lookups, (std::vector<std::pair<std::string, std::string>>{{a_, "core"}}));
}

// Each row changes one thing of the coordinator's session above; `looks_up` says whether the
// rule got as far as loading the organisation (the steps run in their order).
TEST_F(TeamDelegationRuleTest, EveryConditionMustHold) {
  using Change = std::function<void(Session&, OrgServices&)>;
  const struct {
    const char* name;
    Change change;
    bool required;
    bool looks_up;
  } cases[] = {
      {"no team binding", [](Session& s, OrgServices&) { s.team_id.reset(); }, false, false},
      {"organisation and team differ", [](Session& s, OrgServices&) { s.team_id = "other"; }, false, false},
      {"blank binding", [](Session& s, OrgServices&) { s.org_id = s.team_id = ""; }, false, false},
      {"scheduled task run", [](Session& s, OrgServices&) { s.scheduled_context = nlohmann::json::object(); },
       false, false},
      {"permission never asked", [](Session& s, OrgServices&) { s.delegation_auth = {}; }, false, false},
      {"permission pending",
       [](Session& s, OrgServices&) { s.delegation_auth.state = DelegationAuthState::Pending; }, false, false},
      {"permission denied",
       [](Session& s, OrgServices&) { s.delegation_auth.state = DelegationAuthState::Denied; }, false, false},
      {"allowed with no project root, session has one",
       [](Session& s, OrgServices&) { s.delegation_auth.project_root.reset(); }, false, false},
      {"no project root at all",
       [](Session& s, OrgServices&) {
         s.config.project_root.reset();
         s.delegation_auth.project_root.reset();
       },
       false, false},
      {"亲自 in the message", [](Session& s, OrgServices&) { s.current_user_text = "这个你亲自改一下"; }, false, false},
      {"亲自 mentioned in passing",
       [](Session& s, OrgServices&) { s.current_user_text = "文档里写了“亲自”两个字，帮我统计"; }, false, false},
      {"Do It Yourself", [](Session& s, OrgServices&) { s.current_user_text = "Please Do It Yourself."; }, false,
       false},
      {"DON'T DELEGATE", [](Session& s, OrgServices&) { s.current_user_text = "DON'T DELEGATE this"; }, false, false},
      {"不要委派", [](Session& s, OrgServices&) { s.current_user_text = "不要委派，直接写"; }, false, false},
      {"a message asking for delegation", [](Session& s, OrgServices&) { s.current_user_text = "请委派给开发"; }, true,
       true},
      {"no current message", [](Session& s, OrgServices&) { s.current_user_text.reset(); }, true, true},
      {"organisation does not load", [](Session&, OrgServices& o) { o.org.reset(); }, false, true},
      {"single-role team", [](Session&, OrgServices& o) { o.org->roles.resize(1); }, false, true},
      {"coordinator names no role", [](Session&, OrgServices& o) { o.org->coordinator = "boss"; }, false, true},
      {"member agent, not the coordinator", [](Session& s, OrgServices&) { s.agent_id = "developer"; }, false,
       true},
      {"coordinator role played by a custom agent named by its display name",
       [](Session& s, OrgServices& o) {
         config::AgentProfile lead;
         lead.id = "lead-agent";
         lead.name = "Team Lead";
         s.config.custom_agents.push_back(lead);
         o.org->roles[0].agent = " Team Lead ";
         s.agent_id = "lead-agent";
       },
       true, true},
      {"coordinator agent naming no profile, compared as written",
       [](Session& s, OrgServices& o) {
         o.org->roles[0].agent = "ghost";
         s.agent_id = "ghost";
       },
       true, true},
      {"coordinator agent naming no profile, another agent",
       [](Session&, OrgServices& o) { o.org->roles[0].agent = "ghost"; }, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_session();
    c.change(session_, *services_);
    EXPECT_EQ(required_team().has_value(), c.required);
    EXPECT_EQ(!services_->lookups.empty(), c.looks_up);
  }
}

TEST_F(TeamDelegationRuleTest, AfterAProjectSwitchTheRuleWaitsForANewPermission) {
  ASSERT_EQ(required_team(), "核心团队");
  ASSERT_TRUE(switch_project_root(session_, b_));
  ASSERT_EQ(session_.config.project_root, b_);
  EXPECT_EQ(required_team(), std::nullopt);
  EXPECT_EQ(session_.delegation_auth.project_root, a_) << "the switch leaves the permission as it was given";
  allow_for(b_);
  EXPECT_EQ(required_team(), "核心团队");
  EXPECT_EQ(services_->lookups.back(), (std::pair<std::string, std::string>{b_, "core"}));
}

TEST(DeclinedDelegationPhrases, PlainContainmentOfTheLowerCasedMessage) {
  const struct {
    const char* message;
    bool declines;
  } cases[] = {
      {"你亲自做", true},         {"别委派了", true},          {"自己执行就行", true},     {"独立执行", true},
      {"你来做", true},           {"你自己来吧", true},        {"do it yourself", true},   {"DONT DELEGATE", true},
      {"No Delegation please", true}, {"don’t delegate", false}, {"delegate it", false}, {"你来", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(message_declines_delegation(c.message), c.declines);
  }
}

TEST(TeamDelegationRuleBuiltIn, WithoutTheTeamsOrganisationTheRuleNeverApplies) {
  zelt::testing::ScopedTempDir project;
  Session session;
  session.agent_id = "firstmate";
  session.org_id = session.team_id = "core";
  session.config.project_root = project.path().string();
  session.delegation_auth = {DelegationAuthState::Allowed, session.config.project_root};
  EXPECT_FALSE(services_of(session).resolve_current_org(session, *session.config.project_root, "core").has_value());
  EXPECT_EQ(services_of(session).team_delegation_required(session), std::nullopt);
}

}  // namespace
}  // namespace zelt::session
