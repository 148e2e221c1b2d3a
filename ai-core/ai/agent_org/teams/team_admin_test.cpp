#include "ai/agent_org/teams/team_admin.hpp"

#include <regex>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/org_lifecycle.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::agent_org {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;

class TeamAdmin : public ::testing::Test {
 protected:
  const fs::path& root() const { return dir_.path(); }
  fs::path folder(std::string_view id) const { return root() / ".zelt-agent" / "org" / std::string(id); }
  OrgDefinition stored(std::string_view id) const { return resolve_current_org(root(), id).value(); }
  std::vector<json> journal(std::string_view id) const {
    std::vector<json> lines;
    std::istringstream in(read_file(folder(id) / "journal.jsonl"));
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }
  // A team of one coordinator `lead` (agent "boss") and the given further members.
  void make_team(std::string id, std::vector<TeamMemberSpecInput> members, OrgKind kind = OrgKind::Team,
                 std::vector<std::string> teams = {}) {
    members.insert(members.begin(), TeamMemberSpecInput{"lead", "Lead", "boss"});
    auto made = create_team(root(), {.id = std::move(id), .members = std::move(members), .kind = kind, .teams = std::move(teams)});
    ASSERT_TRUE(made) << made.error();
  }
  void put_item(std::string_view org, std::string id, std::string role, std::string status) {
    WorkItem item{.id = std::move(id), .title = "写接口", .goal = "g", .role = std::move(role), .status = std::move(status)};
    ASSERT_TRUE(save_work_item(root(), org, item));
  }

 private:
  testing::ScopedTempDir dir_;
};

TEST_F(TeamAdmin, ABlankIdNamesATeamAndItsFoldersOrgJsonAndJournalAreWritten) {
  auto made = create_team(root(), {.name = "  前端组 ", .members = {{"", "", " dev "}}});
  ASSERT_TRUE(made) << made.error();
  std::smatch id;
  ASSERT_TRUE(std::regex_search(*made, id, std::regex("`(team-[0-9a-f]{6})`"))) << *made;
  EXPECT_EQ(*made, fmt::format("✅ 已创建团队 `{}`（前端组）· members=1 · coordinator=dev", id[1].str()));
  for (const char* sub : {"briefs", "state", "reports"}) EXPECT_TRUE(fs::is_directory(folder(id[1].str()) / sub)) << sub;
  const OrgDefinition team = stored(id[1].str());
  EXPECT_EQ(team.version, 1u);
  EXPECT_EQ(team.kind, OrgKind::Team);
  EXPECT_EQ(team.workspace, ".zelt-agent/org/" + id[1].str());
  EXPECT_EQ(team.approval, OrgApproval{});
  ASSERT_EQ(team.roles.size(), 1u);
  EXPECT_EQ(team.roles[0].id, "dev");
  EXPECT_EQ(team.roles[0].name, "dev");
  EXPECT_EQ(team.roles[0].instructions, "按 Firstmate 的 brief 执行；完成后用 agent_org(action=update) 汇报。");
  EXPECT_TRUE(team.channels.empty() && team.routines.empty());
  const auto lines = journal(id[1].str());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].at("event"), "team_created");
  EXPECT_EQ(lines[0].at("members"), json::array({"dev"}));
  EXPECT_EQ(lines[0].at("template"), "");
}

TEST_F(TeamAdmin, CreationRefusalsWriteNothing) {
  make_team("t1", {});
  const std::string before = read_file(folder("t1") / "org.json");
  const struct {
    NewTeam team;
    std::string message;
  } cases[] = {
      {{.id = " t1 ", .members = {{"", "", "other"}}}, "团队 `t1` 已存在"},
      {{.id = "t2", .members = {{"", "A", "dev"}, {" ", "B", "dev"}}}, "重复成员角色 id `dev`"},
      {{.id = "t2", .members = {{"", "", " "}}}, "团队成员缺少 agent"},
      {{.id = "t2"}, "团队至少需要一个成员"},
      {{.id = "t2", .template_name = " nope ", .members = {{"", "", "dev"}}}, "未知团队模板 `nope`"},
      {{.id = "t2", .members = {{"", "", "dev"}}, .coordinator = "boss"}, "coordinator `boss` 不在成员中"},
      {{.id = "t2", .members = {{"", "", "dev"}}, .kind = OrgKind::Program}, "program 至少需要一个子团队"},
      {{.id = "t 2", .members = {{"", "", "dev"}}}, "非法 id `t 2`（只允许字母/数字/-/_）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(create_team(root(), c.team).error(), c.message);
  }
  EXPECT_EQ(read_file(folder("t1") / "org.json"), before);
  EXPECT_FALSE(fs::exists(folder("t2")));
}

TEST_F(TeamAdmin, AProgramOfThreeMembersKeepsItsCoordinatorAndNamesItsTeams) {
  make_team("t1", {});
  auto made = create_team(root(), {.id = "p1",
                                   .members = {{"", "", "a"}, {"", "", "b"}, {"", "", "c"}},
                                   .kind = OrgKind::Program,
                                   .teams = {"t1", "ghost"}});
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, "✅ 已创建项目群 `p1`（p1）· members=1 · coordinator=a · 包含 2 个团队：t1（t1）, ghost");
  const OrgDefinition program = stored("p1");
  EXPECT_EQ(program.kind, OrgKind::Program);
  EXPECT_EQ(program.teams, (std::vector<std::string>{"t1", "ghost"}));
  ASSERT_EQ(program.roles.size(), 1u);
  EXPECT_EQ(program.roles[0].id, "a");
  EXPECT_EQ(journal("p1").at(0).at("members"), json::array({"a"}));
}

TEST_F(TeamAdmin, ATemplateGivesItsRoleSettingsNameChannelsAndRoutinesButNoSecondmates) {
  auto made = create_team(root(), {.id = "sf",
                                   .template_name = " software-factory ",
                                   .members = {{"firstmate", "", "lead"}, {"builder", "造房子", "coder"}, {"", "", "helper"}}});
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, "✅ 已创建团队 `sf`（开发）· members=3 · coordinator=firstmate");
  const OrgDefinition team = stored("sf");
  const OrgDefinition preset = *find_org_preset("software-factory");
  ASSERT_EQ(team.roles.size(), 3u);
  EXPECT_EQ(team.roles[0].name, "Firstmate");  // no name given: the template role's
  EXPECT_EQ(team.roles[0].agent, "lead");
  EXPECT_EQ(team.roles[1].name, "造房子");
  EXPECT_EQ(team.roles[1].worktree, std::optional<std::string>("per_task"));
  EXPECT_EQ(team.roles[1].tools, preset.roles[2].tools);
  EXPECT_EQ(team.roles[1].reports_to, std::optional<std::string>("firstmate"));
  EXPECT_EQ(team.roles[2].instructions, "按 Firstmate 的 brief 执行；完成后用 agent_org(action=update) 汇报。");
  ASSERT_EQ(team.channels.size(), 1u);
  EXPECT_EQ(team.channels[0].members, (std::vector<std::string>{"firstmate", "builder"}));
  EXPECT_EQ(team.routines, preset.routines);
  EXPECT_TRUE(team.secondmates.empty());
  EXPECT_EQ(journal("sf").at(0).at("template"), "software-factory");

  // Without members the template's roles come whole.
  auto whole = create_team(root(), {.id = "sf2", .name = "整队", .template_name = "software-factory"});
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(*whole, "✅ 已创建团队 `sf2`（整队）· members=5 · coordinator=firstmate");
}

TEST_F(TeamAdmin, ATemplateFileOfTheProjectIsUsedAfterThePresets) {
  OrgDefinition local = *find_org_preset("research-desk");
  local.id = "mine";
  local.name = "我的模板";
  local.workspace = ".zelt-agent/org/mine";
  testing::write_file(root() / ".zelt-agent/org/templates/mine.json", org_definition_file_text(local));
  auto made = create_team(root(), {.id = "from-file", .template_name = "mine"});
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(stored("from-file").name, "我的模板");
  EXPECT_EQ(stored("from-file").coordinator, "desk-lead");
}

TEST_F(TeamAdmin, ReplacingMembersKeepsTheSettingsOfThoseWhoStayAndGuardsOpenWork) {
  auto made = create_team(root(), {.id = "sf", .template_name = "software-factory",
                                   .members = {{"firstmate", "", "lead"}, {"builder", "", "coder"}, {"scout", "", "s"}}});
  ASSERT_TRUE(made) << made.error();
  put_item("sf", "wi-1", "scout", "in_progress");
  put_item("sf", "wi-2", "scout", "done");
  put_item("sf", "wi-3", "builder", "in_progress");
  const std::vector<TeamMemberSpecInput> without_scout = {{"firstmate", "", "lead"}, {"builder", "", "coder2"}};

  EXPECT_EQ(update_team_members(root(), "sf", "", without_scout, "", OpenWorkItems::Refuse).error(),
            "以下工作项仍由被移除的角色持有；确认后传 force=true：\nwi-1 [in_progress] 写接口");
  EXPECT_EQ(stored("sf").roles.size(), 3u);

  auto forced = update_team_members(root(), "sf", " 新名字 ", without_scout, "", OpenWorkItems::Allow);
  ASSERT_TRUE(forced) << forced.error();
  EXPECT_EQ(*forced, "✅ 团队 `sf` 已更新：members=2 · coordinator=firstmate");
  const OrgDefinition team = stored("sf");
  EXPECT_EQ(team.name, "新名字");
  EXPECT_EQ(team.roles[1].agent, "coder2");
  EXPECT_EQ(team.roles[1].worktree, std::optional<std::string>("per_task"));
  EXPECT_EQ(team.roles[1].name, "Builder");
  EXPECT_EQ(team.channels[0].members, (std::vector<std::string>{"firstmate", "builder"}));
  const auto lines = journal("sf");
  EXPECT_EQ(lines.back().at("event"), "team_updated");
  EXPECT_EQ(lines.back().at("members"), json::array({"firstmate", "builder"}));

  // A role whose items are all done goes without force; the coordinator defaults to the first.
  put_item("sf", "wi-1", "scout", "done");
  put_item("sf", "wi-3", "builder", "done");
  auto plain = update_team_members(root(), "sf", "", std::vector<TeamMemberSpecInput>{{"", "", "solo"}}, "",
                                   OpenWorkItems::Refuse);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(*plain, "✅ 团队 `sf` 已更新：members=1 · coordinator=solo");
  EXPECT_EQ(update_team_members(root(), "sf", "", std::vector<TeamMemberSpecInput>{{"", "", "solo"}}, "x",
                                OpenWorkItems::Refuse)
                .error(),
            "coordinator `x` 不在成员中");
}

TEST_F(TeamAdmin, AProgramsMembersAreReducedToItsCoordinator) {
  make_team("t1", {});
  make_team("p1", {}, OrgKind::Program, {"t1"});
  auto updated = update_team_members(root(), "p1", "", std::vector<TeamMemberSpecInput>{{"", "", "x"}, {"", "", "y"}},
                                     "y", OpenWorkItems::Refuse);
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(*updated, "✅ 团队 `p1` 已更新：members=1 · coordinator=y");
}

TEST_F(TeamAdmin, SubTeamsAreSetOnAProgramOnly) {
  make_team("t1", {});
  make_team("t2", {});
  make_team("p1", {}, OrgKind::Program, {"t1"});
  const std::string before = read_file(folder("t1") / "org.json");
  EXPECT_EQ(set_program_teams(root(), " t1", std::vector<std::string>{"t2"}).error(), "` t1` 不是 program，不能设置子团队");
  EXPECT_EQ(read_file(folder("t1") / "org.json"), before);

  auto set = set_program_teams(root(), "p1", std::vector<std::string>{" t1 ", "", "t2"});
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(*set, "✅ 项目群 `p1` 的子团队已更新：t1, t2");
  EXPECT_EQ(stored("p1").teams, (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(set_program_teams(root(), "p1", std::vector<std::string>{"p1"}).error(), "program 不能把自身列为子团队");
  EXPECT_EQ(journal("p1").size(), 1u);  // no journal line
}

TEST_F(TeamAdmin, RemovingMovesTheWholeFolderToTheTrash) {
  make_team("t1", {{"", "", "dev"}});
  put_item("t1", "wi-1", "dev", "review");
  EXPECT_EQ(remove_team(root(), "t1", OpenWorkItems::Refuse).error(), "团队 `t1` 还有 1 个未完成工作项；确认后传 force=true");
  EXPECT_TRUE(fs::exists(folder("t1") / "org.json"));

  for (const char* status : {"done", "failed", "cancelled"}) put_item("t1", std::string("wi-") + status, "dev", status);
  put_item("t1", "wi-1", "dev", "done");
  auto removed = remove_team(root(), "t1", OpenWorkItems::Refuse);
  ASSERT_TRUE(removed) << removed.error();
  std::smatch moved;
  ASSERT_TRUE(std::regex_match(*removed, moved,
                               std::regex("✅ 团队 `t1` 已移到 \\.zelt-agent/org/\\.trash/(t1-[0-9]{8}-[0-9]{6})（可手动恢复）")))
      << *removed;
  EXPECT_FALSE(fs::exists(folder("t1")));
  const fs::path trashed = root() / ".zelt-agent/org/.trash" / moved[1].str();
  EXPECT_TRUE(fs::exists(trashed / "org.json"));
  EXPECT_TRUE(fs::exists(trashed / "state/wi-1.json"));
  EXPECT_TRUE(fs::exists(trashed / "journal.jsonl"));
  EXPECT_FALSE(remove_team(root(), "t1", OpenWorkItems::Allow));
}

}  // namespace
}  // namespace zelt::agent_org
