#include "ai/session/delegation/targets.hpp"

#include <map>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "ai/agent_org/org_lifecycle.hpp"
#include "ai/config/log_lines_testing.hpp"
#include "ai/session/session.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::delegation {
namespace {

// The organisations of one project, as the organisation model would load them.
class FakeOrgs final : public OrganisationReader {
 public:
  std::map<std::string, OrgView> orgs;
  Result<OrgView> load(const std::filesystem::path& root, std::string_view id) const override {
    if (root != "/work/project") return std::unexpected(Error("wrong root"));
    const auto it = orgs.find(std::string(id));
    if (it == orgs.end()) return std::unexpected(Error(fmt::format("org.json of `{}` not found", id)));
    return it->second;
  }
  std::vector<std::string> org_ids(const std::filesystem::path&) const override {
    std::vector<std::string> ids;
    for (const auto& [id, org] : orgs) ids.push_back(id);
    return ids;
  }
  void add(OrgView org) { orgs.emplace(org.id, std::move(org)); }
};

OrgRoleView role(std::string id, std::string name, std::string agent) {
  OrgRoleView r;
  r.id = std::move(id);
  r.name = std::move(name);
  r.agent = std::move(agent);
  return r;
}

OrgView team(std::string id, std::string name, std::string coordinator, std::vector<OrgRoleView> roles) {
  return OrgView{.id = std::move(id), .name = std::move(name), .kind = OrgKind::Team,
                 .coordinator = std::move(coordinator), .roles = std::move(roles)};
}

OrgView program(std::string id, std::string name, std::vector<std::string> teams) {
  return OrgView{.id = std::move(id), .name = std::move(name), .kind = OrgKind::Program, .teams = std::move(teams),
                 .coordinator = "lead", .roles = {role("lead", "Lead", "firstmate")}};
}

config::AgentProfile agent(std::string id) {
  config::AgentProfile p;
  p.id = id;
  p.name = id;
  return p;
}

// A project with a program (teams qa and dev), the two teams, a lone team and a nested program;
// the configured agents are tester, qa-lead, dev-lead and coder (the built-in developer too).
struct Project {
  session::Session session;
  FakeOrgs orgs;
  Project() {
    session.config.project_root = "/work/project";
    session.config.custom_agents = {agent("tester"), agent("qa-lead"), agent("dev-lead"), agent("coder")};
    orgs.add(program("prog", "Release Program", {"qa", "dev"}));
    orgs.add(team("qa", "Quality Team", "lead",
                  {role("lead", "QA Lead", "qa-lead"), role("tester", "Tester", "tester"),
                   role("ghost", "Ghost", "nobody")}));
    orgs.add(team("dev", "Dev Team", "lead", {role("lead", "Dev Lead", "dev-lead"), role("builder", "Builder", "coder")}));
    orgs.add(team("ops", "Ops", "boss", {role("builder", "Builder", "coder")}));
    orgs.add(program("meta", "Meta", {"prog"}));
  }
  std::expected<DelegationTarget, std::string> resolve(std::string_view target,
                                                       std::optional<std::string_view> bound = std::nullopt) const {
    return resolve_delegation_target(session, target, bound, orgs);
  }
};

TEST(DelegationTargets, TeamAndRoleSplitAtTheFirstSeparatorWithBothSidesFilled) {
  using Split = std::optional<std::pair<std::string, std::string>>;
  const std::pair<const char*, Split> cases[] = {
      {"qa/tester", Split{{"qa", "tester"}}},   {"qa:tester", Split{{"qa", "tester"}}},
      {" qa / tester ", Split{{"qa", "tester"}}}, {"x/y/z", Split{{"x", "y/z"}}},
      {"/x:y", Split{{"/x", "y"}}},             {"qa/", std::nullopt},
      {"/tester", std::nullopt},                {"tester", std::nullopt},
      {"/ :dev", Split{{"/", "dev"}}},      {"", std::nullopt},
  };
  for (const auto& [text, split] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(split_team_role(text), split);
  }
}

TEST(DelegationTargets, WithoutAProjectRootOnlyAgentIdsResolve) {
  session::Session session;
  EXPECT_EQ(resolve_delegation_target(session, "qa/tester", std::nullopt), std::unexpected("跨团队委派需要项目根目录"));
  EXPECT_EQ(resolve_delegation_target(session, "qa:tester", "prog"), std::unexpected("跨团队委派需要项目根目录"));
  EXPECT_EQ(resolve_delegation_target(session, " tester ", std::nullopt),
            (DelegationTarget{"tester", std::nullopt, std::nullopt}));
  EXPECT_EQ(resolve_delegation_target(session, "qa/", std::nullopt)->agent_id, "qa/") << "no split: a plain target";
  EXPECT_EQ(resolve_delegation_target(session, "  ", std::nullopt)->agent_id, "  ") << "an empty target as given";
}

// The built-in reader is the organisation model's: a role of the project's organisation becomes
// its agent, a team that has no organisation fails with the model's read error.
TEST(DelegationTargets, TheBuiltInReaderReadsTheProjectsOrganisations) {
  zelt::testing::ScopedTempDir project;
  ASSERT_TRUE(agent_org::init_org(project.path(), "software-factory"));
  session::Session session;
  session.config.project_root = project.path().string();
  const auto missing = resolve_delegation_target(session, "qa/tester", std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("读取目标团队 `qa` 失败: 读取 ")) << missing.error();
  const auto builder = resolve_delegation_target(session, "Builder", std::nullopt);
  ASSERT_TRUE(builder) << builder.error();
  EXPECT_EQ(builder->agent_id, "developer");
  EXPECT_EQ(builder->role->id, "builder");
  const auto reviewer = resolve_delegation_target(session, "software-factory/reviewer", std::nullopt);
  ASSERT_TRUE(reviewer) << reviewer.error();
  EXPECT_EQ(reviewer->agent_id, "reviewer");
  EXPECT_EQ(reviewer->team, "software-factory");
  EXPECT_EQ(resolve_delegation_target(session, "tester", std::nullopt)->agent_id, "tester");
}

TEST(DelegationTargets, TheTeamAndRoleFormChecksTheProgramTheTeamTheRoleAndTheAgent) {
  const Project p;
  struct Case {
    const char* target;
    std::optional<std::string_view> bound;
    std::expected<DelegationTarget, std::string> result;
  };
  const auto ok = [&](std::string agent_id, std::string_view team_id, std::string_view role_id) {
    const OrgView& t = p.orgs.orgs.at(std::string(team_id));
    return std::expected<DelegationTarget, std::string>(
        DelegationTarget{std::move(agent_id), *find_org_role(t, role_id), std::string(team_id)});
  };
  const Case cases[] = {
      {"ops/tester", "prog", std::unexpected("团队 `ops` 不在 program `Release Program` 的 teams 中（可用: qa, dev）")},
      {"qa/tester", "prog", ok("tester", "qa", "tester")},
      {"qa:TESTER", "prog", ok("tester", "qa", "tester")},  // role ids ignore ASCII case
      {"qa/Tester", std::nullopt, ok("tester", "qa", "tester")},
      {"ops/builder", "qa", ok("coder", "ops", "builder")},  // a plain team is checked against no teams list
      {"ops/builder", "missing", ok("coder", "ops", "builder")},
      {"nope/tester", std::nullopt, std::unexpected("读取目标团队 `nope` 失败: org.json of `nope` not found")},
      {"meta/lead", std::nullopt, std::unexpected("目标 `meta` 是 program；P1 只允许一层 program → team")},
      {"qa/janitor", std::nullopt, std::unexpected("目标团队 `qa` 中没有角色 `janitor`")},
      {"qa/ghost", std::nullopt, std::unexpected("团队 `qa` 角色 `ghost` 映射的 agent `nobody` 不存在")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(p.resolve(c.target, c.bound), c.result);
  }
}

TEST(DelegationTargets, AProgramCoordinatorReachesAChildTeamByIdOrDisplayName) {
  Project p;
  const DelegationTarget qa_lead{"qa-lead", *find_org_role(p.orgs.orgs.at("qa"), "lead"), "qa"};
  EXPECT_EQ(p.resolve("qa", "prog"), qa_lead);
  EXPECT_EQ(p.resolve("Quality Team", "prog"), qa_lead);
  EXPECT_EQ(p.resolve("quality team", "prog")->agent_id, "quality team") << "display names compare exactly";

  p.orgs.orgs.at("dev").coordinator = "chief";
  EXPECT_EQ(p.resolve("dev", "prog"), std::unexpected("目标团队 `dev` 的 coordinator `chief` 不存在"));
  p.orgs.orgs.at("dev").coordinator = "lead";
  p.orgs.orgs.at("dev").roles[0].agent = "vanished";
  EXPECT_EQ(p.resolve("Dev Team", "prog"), std::unexpected("团队 `dev` coordinator 映射的 agent `vanished` 不存在"));
  p.orgs.orgs.at("prog").teams.push_back("lost");
  EXPECT_EQ(p.resolve("lost", "prog"), std::unexpected("读取目标团队 `lost` 失败: org.json of `lost` not found"));
}

TEST(DelegationTargets, ARoleNameResolvesInTheBoundOrganisationOrInOneOrganisationOfTheProject) {
  const Project p;
  const config::testing::LogLines log;
  struct Case {
    const char* target;
    std::optional<std::string_view> bound;
    std::string agent;
    std::optional<std::string> role;
  };
  const Case cases[] = {
      {"tester", std::nullopt, "tester", "tester"},  // only qa has it
      {"builder", std::nullopt, "builder", std::nullopt},  // dev and ops both have it: stays an agent id
      {"builder", "ops", "coder", "builder"},
      {"Dev Lead", "dev", "dev-lead", "lead"},
      {"ghost", "qa", "ghost", std::nullopt},  // its agent has no profile
      {"tester", "dev", "tester", std::nullopt},
      {"developer", std::nullopt, "developer", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto target = p.resolve(c.target, c.bound);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->agent_id, c.agent);
    EXPECT_EQ(target->role ? std::optional(target->role->id) : std::nullopt, c.role);
    EXPECT_EQ(target->team, std::nullopt);
  }
  EXPECT_EQ(log.count("org 角色 `builder` → agent `coder`"), 1u);
  EXPECT_EQ(log.count("org 角色 `ghost` 映射的 agent `nobody` 不存在，保留原目标"), 1u);
  EXPECT_EQ(log.count("org 角色 `tester`"), 0u) << "a role whose agent is the target text logs nothing";
}

TEST(DelegationTargets, KeysJoinTheAgentAndTheCallOrAFreshUuid) {
  EXPECT_EQ(delegation_key("coder", "call_1"), "coder:call_1");
  EXPECT_NE(delegation_key("coder", "call_1"), delegation_key("coder", "call_2"));
  const std::regex uuid("coder:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> fresh;
  for (const std::optional<std::string_view> call : {std::optional<std::string_view>(), std::optional<std::string_view>("")}) {
    for (int i = 0; i < 2; ++i) {
      const std::string key = delegation_key("coder", call);
      EXPECT_TRUE(std::regex_match(key, uuid)) << key;
      fresh.insert(key);
    }
  }
  EXPECT_EQ(fresh.size(), 4u) << "a new UUID every time";
}

TEST(DelegationTargets, TheChildTeamRoleListShowsTeamsWithRoles) {
  Project p;
  const std::filesystem::path root("/work/project");
  EXPECT_EQ(child_team_roles_list(p.orgs, root, p.orgs.orgs.at("prog")),
            "Quality Team（qa）: qa/lead（QA Lead）、qa/tester（Tester）、qa/ghost（Ghost）；"
            "Dev Team（dev）: dev/lead（Dev Lead）、dev/builder（Builder）");
  p.orgs.add(team("empty", "Empty", "lead", {}));
  p.orgs.orgs.at("meta").teams = {"empty", "prog", "missing"};
  EXPECT_EQ(child_team_roles_list(p.orgs, root, p.orgs.orgs.at("meta")), "")
      << "a team without roles, a nested program and a team that fails to load add nothing";
}

}  // namespace
}  // namespace zelt::delegation
