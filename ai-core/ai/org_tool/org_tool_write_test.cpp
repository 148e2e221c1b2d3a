#include <algorithm>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/org_memory_store.hpp"
#include "ai/org_tool/org_tool_rows.hpp"
#include "ai/org_tool/org_tool_testing.hpp"
#include "ai/agent_org/org_tool_actions.hpp"
#include "ai/secondmate/secondmate_testing.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::agent_org {
namespace {

using nlohmann::json;

class OrgToolWrite : public testing::OrgToolProject {};

TEST(OrgToolTables, TheTwoTablesAnswerExactlyTheListedActionsOfTheirHalf) {
  std::set<std::string_view> writing, reading;
  for (const auto& a : kOrgToolActions) (a.half == OrgToolHalf::Write ? writing : reading).insert(a.name);
  const auto write_rows = org_tool::write_row_names();
  const auto read_rows = org_tool::read_row_names();
  EXPECT_EQ(std::set<std::string_view>(write_rows.begin(), write_rows.end()), writing);
  EXPECT_EQ(write_rows.size(), writing.size()) << "one row per action";
  EXPECT_EQ(std::set<std::string_view>(read_rows.begin(), read_rows.end()), reading);
  EXPECT_EQ(read_rows.size(), reading.size());
}

TEST(OrgToolWriteNoProject, EveryActionOfBothHalvesNeedsAProjectRoot) {
  const OrgToolCaller no_project{};
  for (const auto& a : kOrgToolActions) {
    SCOPED_TRACE(a.name);
    const json arguments{{"action", a.name}};
    const auto reply = a.half == OrgToolHalf::Write ? handle_agent_org_write(arguments, no_project)
                                                    : handle_agent_org_read(arguments, no_project);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Agent Org 需要项目根：请先打开/设置项目");
  }
  EXPECT_EQ(handle_agent_org_read(json::object(), no_project).error(), "Agent Org 需要项目根：请先打开/设置项目");
}

TEST_F(OrgToolWrite, InitTellsNewFromExisting) {
  EXPECT_EQ(write({{"action", "init"}}),
            "✅ 已初始化： Agent Org `software-factory`（开发）· workspace=.zelt-agent/org/software-factory · roles=5");
  EXPECT_EQ(write({{"action", "init"}, {"template", "software-factory"}}),
            "♻️ 已存在： Agent Org `software-factory`（开发）· workspace=.zelt-agent/org/software-factory · roles=5");
}

TEST_F(OrgToolWrite, BriefRepliesWithAgentKindAndTestCommand) {
  init_factory();
  const std::string with_test = write({{"action", "brief"},
                                       {"title", "Parser"},
                                       {"goal", "G"},
                                       {"test_command", "make check"},
                                       {"max_attempts", 70}});
  EXPECT_NE(with_test.find("：Parser · role=builder → agent=developer · attempts=0/50 · verification=tests · "
                           "test=`make check` · brief=briefs/"),
            std::string::npos)
      << with_test;
  const std::string without = write({{"action", "brief"}, {"title", "Docs"}, {"goal", "G"}, {"role", "scout"}, {"max_attempts", "9"}});
  EXPECT_NE(without.find("· role=scout → agent=scout · attempts=0/3 · verification=manual · test=`未设置` ·"),
            std::string::npos)
      << without;
}

TEST_F(OrgToolWrite, BriefStoresProducesAndConsumes) {
  init_factory();
  const std::string id = brief({{"produces", "api, schema"}, {"consumes", json::array({"db"})}});
  const auto stored = load_work_item(root(), "software-factory", id);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->produces, (std::vector<std::string>{"api", "schema"}));
  EXPECT_EQ(stored->consumes, (std::vector<std::string>{"db"}));
}

TEST_F(OrgToolWrite, ReviewVerdictsAreReadBeforeTheItemIsTouched) {
  init_factory();
  const std::string id = brief();
  const struct {
    const char* verdict;
    const char* reply_start;
  } cases[] = {
      {"ok", "error:review 需要 verdict=pass|fail"},
      {"PASSED", "✅ 工作项 "},
      {"reject ", "⚠ 工作项 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verdict);
    const auto before = load_work_item(root(), "software-factory", id);
    const std::string reply = write({{"action", "review"}, {"id", id}, {"verdict", c.verdict}, {"note", "n"}});
    EXPECT_TRUE(reply.starts_with(c.reply_start)) << reply;
    if (std::string_view(c.verdict) == "ok") {
      EXPECT_EQ(load_work_item(root(), "software-factory", id), before);
    }
  }
  const std::string passed = write({{"action", "review"}, {"id", id}, {"verdict", "pass"}, {"note", "n"}});
  EXPECT_EQ(passed, "✅ 工作项 " + id + " 复审通过（reviewer）；可以 update(status=done)，但仍需满足测试/依赖门禁。");
}

TEST_F(OrgToolWrite, IntakeWritesOnlyForTheJsonValueFalse) {
  init_factory();
  const struct {
    json dry_run;
    std::size_t items_after;
  } cases[] = {{nullptr, 0}, {"false", 0}, {true, 0}, {false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dry_run.dump());
    json arguments{{"action", "intake"}, {"title", "Bug"}, {"goal", "Fix it"}, {"source", "issue"}};
    if (!c.dry_run.is_null()) arguments["dry_run"] = c.dry_run;
    const std::string reply = write(arguments);
    EXPECT_FALSE(reply.starts_with("error:")) << reply;
    EXPECT_EQ(items().size(), c.items_after);
  }
  EXPECT_EQ(items().front().role, "builder");
}

TEST_F(OrgToolWrite, AttemptWarnsAtTheLimit) {
  init_factory();
  const std::string id = brief({{"max_attempts", 2}});
  EXPECT_EQ(write({{"action", "work_item_attempt"}, {"id", id}, {"error", "boom"}}),
            "✅ 工作项 " + id + " 第 1/2 次尝试已记录（T） · last_error=boom");
  EXPECT_EQ(write({{"action", "work_item_attempt"}, {"id", id}}),
            "⚠ 工作项 " + id + " 已尝试 2/2 次（T）；**已到上限，请停下向用户汇报**，不要静默继续");
}

TEST_F(OrgToolWrite, VetoAndItsResolution) {
  init_factory();
  const std::string id = brief();
  EXPECT_EQ(write({{"action", "veto"}, {"id", id}, {"reason", "unsafe"}}),
            "⛔ 工作项 " + id + " 已被 veto（veto by reviewer: unsafe）；必须修改方案并 resolve_veto，不能直接 done。");
  EXPECT_EQ(write({{"action", "resolve_veto"}, {"id", id}, {"reason", "fixed"}}),
            "✅ 工作项 " + id + " 的 veto 已处理，状态回到 review；请重新 review 后再 done。");
}

TEST_F(OrgToolWrite, MemoryTagsAuthorsAndTheRecordCheck) {
  init_factory();
  const std::string remembered =
      write({{"action", "remember"}, {"text", "Use UTC"}, {"tags", ", ，，a ， b"}, {"confidence", 0.9}});
  ASSERT_TRUE(remembered.starts_with("✅ 已记入 org 共享记忆：\n")) << remembered;
  auto records = list_org_memory(root(), "software-factory");
  ASSERT_TRUE(records && records->size() == 1);
  const OrgMemoryRecord first = records->front();
  EXPECT_EQ(first.tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(first.role, "firstmate");  // no calling agent: the role argument is the author
  EXPECT_FLOAT_EQ(first.confidence, 0.9F);

  // A calling agent is checked: the builder may not write for the whole organisation, nor touch
  // the coordinator's record, and a record it names must exist.
  agent = "developer";
  EXPECT_EQ(write({{"action", "remember"}, {"text", "x"}}),
            "error:只有 coordinator（firstmate）能写 org scope 记忆；请写 role scope 或请 coordinator 代写");
  // The role argument defaults to the coordinator's, so a member names its own role.
  EXPECT_EQ(write({{"action", "remember"}, {"text", "mine"}, {"scope", "role"}}),
            "error:角色 `builder` 不能写其他角色 `firstmate` 的 role scope 记忆");
  const std::string mine = write({{"action", "remember"}, {"text", "mine"}, {"scope", "role"}, {"role", "builder"}});
  EXPECT_TRUE(mine.starts_with("✅")) << mine;
  EXPECT_EQ(write({{"action", "correct"}, {"record_id", "nope"}, {"text", "y"}}), "error:记忆 `nope` 不存在");
  EXPECT_EQ(write({{"action", "withdraw"}, {"record_id", first.id}, {"reason", "r"}}),
            "error:只有 coordinator（firstmate）能写 org scope 记忆；请写 role scope 或请 coordinator 代写");
  agent = "firstmate";
  const std::string corrected = write({{"action", "correct"}, {"record_id", first.id}, {"text", "Use UTC always"}});
  EXPECT_TRUE(corrected.starts_with("✅ 已更正 org 记忆：\n")) << corrected;
  EXPECT_EQ(write({{"action", "withdraw"}, {"record_id", first.id}, {"reason", "old"}}),
            "✅ 已撤回 org 记忆 " + first.id + "（保留审计痕迹）");
  records = list_org_memory(root(), "software-factory");
  ASSERT_TRUE(records);
  EXPECT_EQ(records->size(), 3u);
  EXPECT_EQ(records->at(1).role, "builder");  // the developer's role scope record is filed under its role
}

TEST_F(OrgToolWrite, TheRoleCheckRefusesBeforeAnythingIsWritten) {
  init_factory();
  agent = "scout";
  EXPECT_EQ(write({{"action", "brief"}, {"title", "T"}}),
            "error:⛔ 团队动作 `brief` 仅 coordinator（firstmate）可执行；当前角色 `scout`");
  EXPECT_TRUE(items().empty());
  EXPECT_EQ(write({{"action", "review"}, {"id", "x"}, {"verdict", "pass"}}),
            "error:⛔ 角色 `scout` 没有 review capability，不能执行 `review`");
  agent = "firstmate";
  EXPECT_TRUE(write({{"action", "frobnicate"}}).starts_with("error:agent_org 未知写 action: frobnicate（可用 init / intake"));
}

TEST_F(OrgToolWrite, OrganisationResolutionForWritingActions) {
  EXPECT_EQ(write({{"action", "brief"}}), "error:没有找到 org；请先 agent_org(action=init)");
  init_factory();
  session_org = "gone";  // a stale binding with one organisation in the project
  EXPECT_FALSE(brief().empty());
  EXPECT_TRUE(write({{"action", "brief"}, {"org_id", "  software-factory "}, {"title", "T2"}, {"goal", "G"}}).starts_with("✅"));
  EXPECT_EQ(items().size(), 2u);
}

TEST_F(OrgToolWrite, ImportNeedsTextOrPath) {
  EXPECT_EQ(write({{"action", "import"}, {"org_json", "  "}}), "error:import 需要 org_json 或 path");
}

TEST_F(OrgToolWrite, TeamRows) {
  // A member without an agent fails the whole call before anything is written.
  EXPECT_EQ(write({{"action", "team_create"},
                   {"team_id", "alpha"},
                   {"members", json::array({{{"agent", "dev"}}, {{"role_id", "x"}}})}}),
            "error:members[] 每项都需要 agent");
  EXPECT_FALSE(std::filesystem::exists(org_folder("alpha")));

  const json members = json::array({{{"agent", "dev"}, {"role_id", "dev"}}});
  const std::string team =
      write({{"action", "team_create"}, {"team_id", "alpha"}, {"team_kind", "Program"}, {"members", members}});
  EXPECT_TRUE(team.starts_with("✅ 已创建团队 `alpha`")) << team;
  const std::string program = write({{"action", "team_create"},
                                     {"team_id", "prog"},
                                     {"team_kind", "program"},
                                     {"teams", json::array({" alpha ", "", 3})},
                                     {"members", members}});
  EXPECT_TRUE(program.starts_with("✅ 已创建项目群 `prog`")) << program;

  // Members updated, then the sub-teams of a plain team refused: the call fails, the first step stays.
  const json renamed = json::array({{{"agent", "dev2"}, {"role_id", "dev"}}});
  EXPECT_EQ(write({{"action", "team_update"}, {"org_id", "alpha"}, {"members", renamed}, {"teams", json::array()}}),
            "error:`alpha` 不是 program，不能设置子团队");
  const auto alpha = resolve_current_org(root(), "alpha");
  ASSERT_TRUE(alpha);
  EXPECT_EQ(alpha->roles.front().agent, "dev2");
  const std::string both =
      write({{"action", "team_update"}, {"org_id", "prog"}, {"members", members}, {"teams", json::array({"alpha"})}});
  EXPECT_NE(both.find("\n✅ 项目群 `prog` 的子团队已更新："), std::string::npos) << both;
  EXPECT_TRUE(write({{"action", "team_delete"}, {"org_id", "alpha"}}).starts_with("✅ 团队 `alpha` 已移到")) ;
}

class OrgToolSecondmate : public secondmate::testing::SecondmateProject {};

TEST_F(OrgToolSecondmate, DispatchTakesTheWorkItemIdWhenIdIsAbsent) {
  write_secondmate_org({scripted_secondmate()});
  auto item = team_im::testing::team_im_item("w1", "planned");
  write_item("org", item);
  zelt::testing::write_file(org_folder() / "briefs" / "w1.md", "brief");
  server.push(http::testing::ScriptedResponse::json(202, R"({"job_id":"remote","status":"queued"})"));
  const OrgToolCaller caller{.project_root = project()};
  const auto reply = handle_agent_org_write(
      json{{"action", "secondmate_dispatch"}, {"secondmate_id", "sm1"}, {"work_item_id", "w1"}}, caller);
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests().front().body.find("\"w1\""), std::string::npos);
}

}  // namespace
}  // namespace zelt::agent_org
