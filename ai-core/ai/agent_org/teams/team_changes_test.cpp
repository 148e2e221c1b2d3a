#include "ai/agent_org/teams/team_changes.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/teams/team_admin_lock.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "ai/agents/builtin_agents.hpp"
#include "ai/config/ai_config.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::agent_org {
namespace {

namespace fs = std::filesystem;

class TeamChangesProject : public ::testing::Test {
 protected:
  const fs::path& root() const { return dir_.path(); }
  fs::path org_folder() const { return root() / ".zelt-agent" / "org"; }
  std::expected<TeamDetail, TeamOpError> create(TeamSpec wanted) { return create_team(root(), config_, wanted); }
  std::expected<TeamDetail, TeamOpError> update(TeamSpec wanted) { return update_team(root(), config_, wanted); }
  static std::vector<TeamMemberSpecInput> agents(std::initializer_list<const char*> ids) {
    std::vector<TeamMemberSpecInput> members;
    for (const char* id : ids) members.push_back({"", "", id});
    return members;
  }
  static std::vector<std::string> role_ids(const TeamDetail& team) {
    std::vector<std::string> ids;
    for (const auto& role : team.roles) ids.push_back(role.id);
    return ids;
  }
  void put_item(const std::string& org, std::string id, std::string role, std::string status) {
    WorkItem item{.id = std::move(id), .title = "写接口", .role = std::move(role), .status = std::move(status)};
    ASSERT_TRUE(save_work_item(root(), org, item));
  }

  config::AiConfig config_;

 private:
  testing::ScopedTempDir dir_;
};

TEST(TeamChangeWords, TemplateAliasesAndErrorKinds) {
  const std::pair<const char*, const char*> templates[] = {
      {"", "software-factory"},  {"  ", "software-factory"}, {"开发", "software-factory"}, {" 调研 ", "research-desk"},
      {"量化", "trading-desk"}, {" mine ", "mine"},           {"Research-Desk", "Research-Desk"}};
  for (const auto& [text, name] : templates) {
    SCOPED_TRACE(text);
    EXPECT_EQ(normalize_template_name(text), name);
  }
  const std::pair<const char*, TeamOpErrorKind> kinds[] = {
      {"团队管理锁被占用（x，等待 10000ms）；请稍后重试或删除该文件", TeamOpErrorKind::Locked},
      {"获取团队管理锁失败 x: denied", TeamOpErrorKind::Locked},
      {"团队 `a` 已存在", TeamOpErrorKind::Conflict},
      {"团队 `a` 还有 2 个未完成工作项；确认后传 force=true", TeamOpErrorKind::Conflict},
      {"以下工作项仍由被移除的角色持有；确认后传 force=true：\nw [planned] t", TeamOpErrorKind::Conflict},
      {"未知团队模板 `x`", TeamOpErrorKind::Failed},
      {"团队 `a` 不存在", TeamOpErrorKind::Failed},
  };
  for (const auto& [message, kind] : kinds) {
    SCOPED_TRACE(message);
    EXPECT_EQ(classify_team_error(message), kind);
  }
}

TEST_F(TeamChangesProject, TheStoreLocksTextForABusyLockIsLocked) {
  auto held = acquire_team_admin_lock(root(), std::chrono::milliseconds(0));
  ASSERT_TRUE(held) << held.error();
  auto busy = acquire_team_admin_lock(root(), std::chrono::milliseconds(1));
  ASSERT_FALSE(busy);
  EXPECT_EQ(classify_team_error(busy.error()), TeamOpErrorKind::Locked);
}

TEST_F(TeamChangesProject, MembersAreTrimmedAndEveryAgentMustBeKnown) {
  config_.custom_agents = {{.id = "zeta"}, {.id = "developer"}};
  auto members = resolve_team_members(config_, std::vector<TeamMemberSpecInput>{{" ", " 甲 ", " zeta "}, {"qa", "", "reviewer"}});
  ASSERT_TRUE(members) << members.error().message;
  ASSERT_EQ(members->size(), 2u);
  EXPECT_EQ((*members)[0].role_id, "zeta");
  EXPECT_EQ((*members)[0].name, "甲");
  EXPECT_EQ((*members)[0].agent, "zeta");
  EXPECT_EQ((*members)[1].role_id, "qa");

  EXPECT_EQ(resolve_team_members(config_, agents({"developer", " "})).error(),
            (TeamOpError{"团队成员缺少 agent", TeamOpErrorKind::Failed}));
  std::vector<std::string> ids(agents::kBuiltinAgentIds.begin(), agents::kBuiltinAgentIds.end());
  ids.push_back("zeta");
  std::ranges::sort(ids);
  EXPECT_EQ(resolve_team_members(config_, agents({"nobody"})).error().message,
            fmt::format("未知 Agent `nobody`；可用 Agent: {}", fmt::join(ids, ", ")));
  EXPECT_TRUE(resolve_team_members(config_, {})->empty());
}

TEST_F(TeamChangesProject, CreateTakesTheTemplateAndReturnsTheNewTeamsView) {
  auto quant = create({.id = " q ", .template_name = "量化"});
  ASSERT_TRUE(quant) << quant.error().message;
  EXPECT_EQ(quant->id, "q");
  EXPECT_EQ(quant->name, "量化");
  EXPECT_EQ(quant->coordinator, "desk-lead");
  EXPECT_EQ(quant->progress.total, 0u);
  ASSERT_TRUE(quant->budget);

  auto plain = create({.id = "dev", .name = "名", .template_name = "  ", .members = agents({"developer", "reviewer"})});
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(role_ids(*plain), (std::vector<std::string>{"developer", "reviewer"}));
  EXPECT_EQ(plain->coordinator, "developer");
  EXPECT_EQ(plain->name, "名");

  const struct {
    TeamSpec wanted;
    TeamOpError error;
  } refusals[] = {
      {{.id = " "}, {"团队 id 不能为空", TeamOpErrorKind::Failed}},
      {{.id = "a b"}, {"非法 id `a b`（只允许字母/数字/-/_）", TeamOpErrorKind::Failed}},
      // The existing team is refused before the unknown agent is looked up.
      {{.id = "dev", .members = agents({"nobody"})}, {"团队 `dev` 已存在", TeamOpErrorKind::Conflict}},
      {{.id = "x", .template_name = "nope"}, {"未知团队模板 `nope`", TeamOpErrorKind::Failed}},
      {{.id = "y", .members = agents({"developer"}), .coordinator_role = "boss"},
       {"coordinator `boss` 不在成员中", TeamOpErrorKind::Failed}},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.wanted.id);
    EXPECT_EQ(create(r.wanted).error(), r.error);
  }
  EXPECT_FALSE(fs::exists(org_folder() / "x" / "org.json"));
  EXPECT_FALSE(fs::exists(org_folder() / "y" / "org.json"));
}

TEST_F(TeamChangesProject, UpdateKeepsOrMovesTheCoordinator) {
  ASSERT_TRUE(create({.id = "t", .members = agents({"developer", "reviewer", "ops"}), .coordinator_role = "reviewer"}));

  // No members: the roles stay, and so does the coordinator that is still one of them.
  auto renamed = update({.id = " t ", .name = " 新名 "});
  ASSERT_TRUE(renamed) << renamed.error().message;
  EXPECT_EQ(renamed->name, "新名");
  EXPECT_EQ(role_ids(*renamed), (std::vector<std::string>{"developer", "reviewer", "ops"}));
  EXPECT_EQ(renamed->coordinator, "reviewer");

  auto kept = update({.id = "t", .members = agents({"ops", "reviewer"})});
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(kept->coordinator, "reviewer");
  EXPECT_EQ(kept->name, "新名");

  // The coordinator's role goes: the first new role takes over.
  auto moved = update({.id = "t", .members = agents({"ops", "developer"})});
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moved->coordinator, "ops");

  EXPECT_EQ(update({.id = "none"}).error(), (TeamOpError{"团队 `none` 不存在", TeamOpErrorKind::NotFound}));
  EXPECT_EQ(update({.id = "t", .members = agents({"nobody"})}).error().kind, TeamOpErrorKind::Failed);

  // A removed role that still holds work refuses without force.
  put_item("t", "w1", "developer", "running");
  auto held = update({.id = "t", .members = agents({"ops"})});
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().kind, TeamOpErrorKind::Conflict);
  EXPECT_EQ(held.error().message, "以下工作项仍由被移除的角色持有；确认后传 force=true：\nw1 [running] 写接口");
  EXPECT_TRUE(update({.id = "t", .members = agents({"ops"}), .force = true}));
}

TEST_F(TeamChangesProject, UnfinishedItemsBlockADeletionUnlessForced) {
  ASSERT_TRUE(create({.id = "closed", .members = agents({"developer"})}));
  put_item("closed", "a", "developer", "done");
  put_item("closed", "b", "developer", "failed");
  put_item("closed", "c", "developer", "cancelled");
  auto gone = delete_team(root(), "closed", OpenWorkItems::Refuse);
  ASSERT_TRUE(gone) << gone.error().message;
  EXPECT_TRUE(gone->starts_with("✅ 团队 `closed` 已移到 .zelt-agent/org/.trash/closed-")) << *gone;
  EXPECT_FALSE(fs::exists(org_folder() / "closed"));

  ASSERT_TRUE(create({.id = "open", .members = agents({"developer"})}));
  put_item("open", "p1", "developer", "planned");
  put_item("open", "d1", "developer", "done");
  auto refused = delete_team(root(), "open", OpenWorkItems::Refuse);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (TeamOpError{"团队 `open` 还有 1 个未完成工作项；确认后传 force=true：\np1 [planned] 写接口",
                                          TeamOpErrorKind::Conflict}));
  EXPECT_TRUE(fs::exists(org_folder() / "open" / "org.json"));
  ASSERT_TRUE(delete_team(root(), "open", OpenWorkItems::Allow));
  EXPECT_FALSE(fs::exists(org_folder() / "open"));
  std::size_t trashed = 0;
  for (const auto& entry : fs::directory_iterator(org_folder() / ".trash")) trashed += entry.is_directory();
  EXPECT_EQ(trashed, 2u);

  EXPECT_EQ(delete_team(root(), "open", OpenWorkItems::Allow).error(),
            (TeamOpError{"团队 `open` 不存在", TeamOpErrorKind::NotFound}));
}

}  // namespace
}  // namespace zelt::agent_org
