#include "ai/session/team_roster.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/session/delegation_checkpoint.hpp"
#include "ai/session/session_loop.hpp"
#include "ai/session/session_testing.hpp"
#include "base/text_truncate.hpp"

namespace zelt::session {
namespace {

// The organisations of the project and the views of running delegations stand in for the
// organisation folder and the sub-agents' messages.
class RosterServices : public testing::RecordingServices {
 public:
  std::map<std::string, agent_org::ResolvedOrg> orgs;
  std::map<std::string, delegation::DelegationView> views;
  Result<agent_org::ResolvedOrg> resolve_current_org(Session&, std::string_view, std::string_view id) override {
    const auto found = orgs.find(std::string(id));
    if (found == orgs.end()) return std::unexpected(Error("没有找到 org"));
    return found->second;
  }
  std::optional<delegation::DelegationView> load_delegation_view(const Session&, std::string_view key) override {
    const auto found = views.find(std::string(key));
    if (found == views.end()) return std::nullopt;
    return found->second;
  }
  Result<void> save_paused_delegations(const Session&, std::string_view,
                                       const delegation::PausedDelegationTable&) override {
    return {};
  }
};

using Status = delegation::ToolCallStatus;

// The view of a running delegation: the sub-agent said `said`, made `calls`, replied `reply`.
delegation::DelegationView roster_view(std::optional<std::string> said, std::vector<delegation::ToolCallView> calls,
                                       std::string reply) {
  delegation::DelegationView view;
  if (said) view.recent.push_back({"assistant", *said, std::nullopt});
  view.tool_calls = std::move(calls);
  view.last_reply = std::move(reply);
  return view;
}

agent_org::ResolvedOrg core_org() {
  agent_org::OrgDefinition org;
  org.id = "core";
  org.name = "核心团队";
  org.coordinator = "lead";
  org.roles = {testing::org_role("lead", "负责人", "firstmate"), testing::org_role("dev", "开发", "developer"),
               testing::org_role("qa", "测试", "tester")};
  return {org, 1700000000};
}

delegation::ActiveDelegation running(std::string agent, std::optional<std::string> role = std::nullopt,
                                     std::optional<std::string> team = std::nullopt) {
  delegation::ActiveDelegation run;
  run.agent_id = std::move(agent);
  run.agent_name = run.agent_id + " 名";
  run.org_role = std::move(role);
  run.org_id = std::move(team);
  run.task = "任务 " + run.agent_id;
  return run;
}

conversation::DelegationRecord recorded(std::string agent, std::optional<std::string> role, bool success,
                                        std::string reply = "完成") {
  conversation::DelegationRecord r;
  r.agent_id = std::move(agent);
  r.agent_name = r.agent_id;
  r.role_id = std::move(role);
  r.task = "旧任务";
  r.reply = std::move(reply);
  r.success = success;
  return r;
}

// A session bound to organisation "core" of a project.
Session core_session(const std::shared_ptr<RosterServices>& services) {
  services->orgs.emplace("core", core_org());
  Session session = testing::session_with(services);
  session.config.project_root = "/tmp/project";
  session.org_id = "core";
  return session;
}

class TeamRosterTest : public ::testing::Test {
 protected:
  TeamRosterTest() : services_(std::make_shared<RosterServices>()), session_(core_session(services_)) {}
  const RosterEntry* entry(const std::vector<RosterEntry>& roster, std::string_view key) {
    for (const auto& e : roster)
      if (e.key == key) return &e;
    return nullptr;
  }
  std::vector<std::string> keys(const std::vector<RosterEntry>& roster) {
    std::vector<std::string> out;
    for (const auto& e : roster) out.push_back(e.key);
    return out;
  }

  std::shared_ptr<RosterServices> services_;
  Session session_;
};

TEST_F(TeamRosterTest, OneEntryPerRoleWithTheResolvedAgentAndTheCoordinator) {
  const auto roster = build_team_roster(session_);
  ASSERT_EQ(keys(roster), (std::vector<std::string>{"lead", "dev", "qa"}));
  EXPECT_EQ(roster[0].title, "负责人");
  EXPECT_TRUE(roster[0].is_coordinator);
  EXPECT_FALSE(roster[1].is_coordinator);
  EXPECT_EQ(roster[1].agent_id, "developer");
  EXPECT_EQ(roster[2].agent_id, "tester") << "a role agent that names no profile stays as written";
  EXPECT_EQ(roster[2].agent_name, "tester");
  EXPECT_EQ(roster[0].org_time, 1700000000);
  for (const auto& e : roster) EXPECT_EQ(e.status, RosterStatus::Idle) << e.key;
}

TEST_F(TeamRosterTest, NoRootOrAnUnknownOrganisationGivesNoRosterAtAll) {
  // Each session has a direct delegation too, and still shows nothing.
  const struct {
    const char* name;
    std::function<void(Session&)> change;
  } cases[] = {
      {"no project root", [](Session& s) { s.config.project_root.reset(); }},
      {"no organisation key", [](Session& s) { s.org_id.reset(); }},
      {"unknown organisation", [](Session& s) { s.org_id = "ghost"; }},
      {"current organisation unknown, bound one known", [](Session& s) { s.current_org = "ghost"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session session = core_session(services_);
    session.delegations.push_back(recorded("helper", std::nullopt, true));
    session.active_delegations.emplace("helper:1", running("helper"));
    c.change(session);
    EXPECT_TRUE(build_team_roster(session).empty());
  }
}

TEST_F(TeamRosterTest, TheStatusFollowsWhatTheMemberIsDoing) {
  // dev runs with its latest step open and a call waiting for the user; qa runs with its step
  // done; lead's scene is paused; the recorded delegations of other agents show their outcome.
  session_.active_delegations.emplace("dev:1", running("developer", "dev"));
  services_->views["dev:1"] = roster_view({"正在改代码"}, {{"c1", "read_file", "a.rs", Status::Failed}, {"c2", "shell", "make", Status::Open}},
                                          "半成品");
  PendingToolCall waiting("c2", "shell", "运行 make", nullptr, tools::ToolRisk::Medium, "developer");
  waiting.delegation_id = "dev:1";
  session_.pending_tool_calls.push_back(waiting);
  session_.active_delegations.emplace("qa:1", running("tester", "qa"));
  services_->views["qa:1"] = roster_view({"测完了"}, {{"t1", "shell", "test", Status::Failed}}, "全部通过");

  auto roster = build_team_roster(session_);
  const RosterEntry* dev = entry(roster, "dev");
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev->status, RosterStatus::AwaitingConfirmation) << "a waiting call wins over the open step";
  EXPECT_EQ(dev->task, "任务 developer");
  EXPECT_EQ(dev->last_message, "正在改代码");
  EXPECT_EQ(dev->reply, "半成品");
  ASSERT_EQ(dev->activity.size(), 2u);
  EXPECT_EQ(dev->activity[0].status, Status::Failed);
  EXPECT_EQ(dev->activity[1].status, Status::AwaitingConfirmation) << "the waiting call's step";
  EXPECT_EQ(entry(roster, "qa")->status, RosterStatus::Running);
  EXPECT_EQ(count_pending_subagent_confirmations(session_), 1u);

  // Decided, the call no longer waits: the open step shows.
  session_.decided_call_ids.insert("c2");
  roster = build_team_roster(session_);
  EXPECT_EQ(entry(roster, "dev")->status, RosterStatus::StepOpen);
  EXPECT_EQ(count_pending_subagent_confirmations(session_), 0u);

  // dev pauses near the context window; qa finishes (its record is kept).
  session_.decided_call_ids.clear();
  ASSERT_TRUE(save_delegation_checkpoint(session_, "dev:1"));
  session_.active_delegations.erase("qa:1");
  session_.delegations.push_back(recorded("tester", "qa", false, "失败原因"));
  session_.delegations.push_back(recorded("tester", "qa", true, "第二次通过"));
  session_.delegations.push_back(recorded("firstmate", "lead", false));
  roster = build_team_roster(session_);
  EXPECT_EQ(entry(roster, "dev")->status, RosterStatus::Paused) << "the paused scene wins over the attempt's record";
  ASSERT_EQ(entry(roster, "dev")->delegations.size(), 1u);
  EXPECT_EQ(entry(roster, "dev")->delegations[0].stop_reason, "context");
  EXPECT_EQ(entry(roster, "dev")->task, "任务 developer");
  const RosterEntry* qa = entry(roster, "qa");
  EXPECT_EQ(qa->status, RosterStatus::Succeeded);
  EXPECT_EQ(qa->reply, "第二次通过");
  EXPECT_EQ(qa->delegations.size(), 2u);
  EXPECT_EQ(entry(roster, "lead")->status, RosterStatus::Failed);
}

TEST_F(TeamRosterTest, TeamAndDirectEntriesFollowTheRoleEntries) {
  agent_org::OrgDefinition t2;
  t2.id = "t2";
  t2.name = "第二队";
  services_->orgs.emplace("t2", agent_org::ResolvedOrg{t2, 5});
  session_.active_delegations.emplace("qa2:1", running("tester", "qa", "t2"));
  session_.delegations.push_back(recorded("tester", "qa", true));
  session_.delegations.back().team_id = "t2";
  // One agent delegated to directly: running, paused and recorded twice.
  session_.active_delegations.emplace("helper:1", running("helper"));
  session_.paused_delegations["helper:0"].delegation = running("helper");
  session_.delegations.push_back(recorded("helper", std::nullopt, true));
  session_.delegations.push_back(recorded("helper", std::nullopt, false));
  // A delegation of the organisation's own role shows under the role, not as a team entry.
  session_.delegations.push_back(recorded("developer", "dev", true));
  session_.delegations.back().team_id = "core";

  const auto roster = build_team_roster(session_);
  EXPECT_EQ(keys(roster), (std::vector<std::string>{"lead", "dev", "qa", "team:t2:qa", "direct:helper"}));
  const RosterEntry* team = entry(roster, "team:t2:qa");
  EXPECT_EQ(team->title, "t2/qa");
  EXPECT_EQ(team->team_id, "t2");
  EXPECT_EQ(team->team_name, "第二队");
  EXPECT_EQ(team->status, RosterStatus::Running);
  EXPECT_EQ(team->delegations.size(), 1u);
  EXPECT_EQ(entry(roster, "qa")->status, RosterStatus::Idle) << "the team's qa is not ours";
  const RosterEntry* direct = entry(roster, "direct:helper");
  EXPECT_EQ(direct->title, "@helper 名");
  EXPECT_EQ(direct->status, RosterStatus::Running);
  EXPECT_EQ(direct->delegations.size(), 2u);
  EXPECT_EQ(entry(roster, "dev")->status, RosterStatus::Succeeded);
}

TEST_F(TeamRosterTest, AProgramShowsItsTeamsRolesAndLongTextsAreCutByCharacters) {
  agent_org::OrgDefinition program;
  program.id = "prog";
  program.name = "项目群";
  program.kind = agent_org::OrgKind::Program;
  program.teams = {"core", "missing"};
  program.coordinator = "boss";
  program.roles = {testing::org_role("boss", "总负责", "firstmate")};
  services_->orgs.emplace("prog", agent_org::ResolvedOrg{program, 9});
  session_.current_org = "prog";
  session_.active_delegations.emplace("dev:1", running("developer", "dev", "core"));
  services_->views["dev:1"] = roster_view({testing::repeated("长", 2500)}, {}, testing::repeated("é", 2001));

  const auto roster = build_team_roster(session_);
  ASSERT_EQ(keys(roster), (std::vector<std::string>{"boss", "lead", "dev", "qa"}));
  EXPECT_TRUE(roster[0].is_coordinator);
  EXPECT_FALSE(roster[1].is_coordinator) << "a member team's coordinator is not the program's";
  EXPECT_EQ(roster[2].team_id, "core");
  EXPECT_EQ(roster[2].team_name, "核心团队");
  EXPECT_EQ(roster[2].status, RosterStatus::Running);
  EXPECT_EQ(roster[2].last_message, testing::repeated("长", 2000));
  EXPECT_EQ(roster[2].reply, testing::repeated("é", 2000));
}

TEST(PublishLiveState, TheRosterIsRebuiltAtMostEveryTwoSeconds) {
  auto services = std::make_shared<RosterServices>();
  Session session = core_session(services);
  LiveStateCell live;
  PublicationCache cache;
  const std::chrono::steady_clock::time_point t0{std::chrono::hours(2)};
  publish_live_state(live, session, cache, t0);
  ASSERT_EQ(live.snapshot().team_roster.size(), 3u);
  session.active_delegations.emplace("dev:1", running("developer", "dev"));
  publish_live_state(live, session, cache, t0 + std::chrono::milliseconds(1999));
  EXPECT_EQ(live.snapshot().team_roster[1].status, RosterStatus::Idle);
  publish_live_state(live, session, cache, t0 + std::chrono::seconds(2));
  EXPECT_EQ(live.snapshot().team_roster[1].status, RosterStatus::Running);
}

}  // namespace
}  // namespace zelt::session
