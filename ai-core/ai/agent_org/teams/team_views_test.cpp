#include "ai/agent_org/teams/team_views.hpp"

#include <cmath>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/org_folder.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::agent_org {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A project whose teams are written file by file, as an earlier run or a user left them.
class TeamViewsProject : public ::testing::Test {
 protected:
  const fs::path& root() const { return dir_.path(); }
  fs::path org_folder() const { return root() / ".zelt-agent" / "org"; }
  void write_org(const std::string& folder, json definition) {
    ASSERT_TRUE(write_json_file(org_folder() / folder / "org.json", definition));
  }
  // A plain team `id` with the roles lead (coordinator) and dev.
  void write_team(const std::string& id, json extra = json::object()) {
    json definition = {{"id", id},
                       {"workspace", ".zelt-agent/org/" + id},
                       {"name", "组 " + id},
                       {"coordinator", "lead"},
                       {"roles",
                        {{{"id", "lead"}, {"name", "Lead"}, {"agent", "firstmate"}},
                         {{"id", "dev"}, {"name", "Dev"}, {"agent", "developer"}, {"worktree", "isolated"}}}}};
    definition.update(extra);
    write_org(id, definition);
  }
  void put_item(const std::string& org, WorkItem item) {
    if (item.updated_at.empty()) item.updated_at = "2026-01-01 00:00:00";
    ASSERT_TRUE(save_work_item(root(), org, item));
  }

 private:
  testing::ScopedTempDir dir_;
};

TEST_F(TeamViewsProject, ListingShowsOnlyFoldersWithADefinitionUnderTheDefinitionsId) {
  auto none = list_teams(root());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  write_team("b");
  write_team("a", {{"id", "renamed"}, {"kind", "program"}, {"teams", {"b"}}});
  fs::create_directories(org_folder() / "empty");
  fs::create_directories(org_folder() / ".trash" / "old-20260101-000000");
  ASSERT_TRUE(write_json_file(org_folder() / ".trash" / "old-20260101-000000" / "org.json", json{{"id", "old"}}));
  put_item("b", {.id = "w1", .title = "t", .role = "dev", .status = "done", .attempts = 2});

  auto teams = list_teams(root());
  ASSERT_TRUE(teams) << teams.error().message;
  ASSERT_EQ(teams->size(), 2u);
  EXPECT_EQ((*teams)[0].id, "renamed");
  EXPECT_EQ((*teams)[0].kind, OrgKind::Program);
  EXPECT_EQ((*teams)[0].teams, std::vector<std::string>{"b"});
  EXPECT_EQ((*teams)[0].progress.total, 0u);
  EXPECT_EQ((*teams)[1].id, "b");
  EXPECT_EQ((*teams)[1].role_count, 2u);
  EXPECT_EQ((*teams)[1].progress.done, 1u);
  EXPECT_EQ((*teams)[1].progress.attempts, 2u);
}

TEST_F(TeamViewsProject, OneDefinitionThatDoesNotParseFailsTheWholeList) {
  write_team("a");
  fs::create_directories(org_folder() / "bad");
  std::ofstream(org_folder() / "bad" / "org.json") << "{";
  auto teams = list_teams(root());
  ASSERT_FALSE(teams);
  EXPECT_EQ(teams.error().kind, TeamOpErrorKind::Failed);
  EXPECT_TRUE(teams.error().message.starts_with("解析 org.json 失败: ")) << teams.error().message;
}

// One row per backlog: what the progress of a team holding these items is.
TEST_F(TeamViewsProject, ProgressCountsStatusesNextItemsAndTheCriticalPath) {
  const struct {
    const char* name;
    std::vector<WorkItem> items;
    TeamProgress expected;
  } cases[] = {
      {"no items", {}, {}},
      {"one item is never a chain",
       {{.id = "a", .status = "planned"}},
       {.ready = {"a"}, .total = 1}},
      {"two independent items",
       {{.id = "a", .status = "planned"}, {.id = "b", .status = "running"}},
       {.ready = {"b", "a"}, .total = 2, .running = 1}},
      {"a chain of three, first prerequisite first",
       {{.id = "a", .status = "done"},
        {.id = "b", .status = "dispatched", .depends_on = "a"},
        {.id = "c", .status = "planned", .depends_on = "b、a"}},
       {.ready = {"b"}, .critical_path = {"a", "b", "c"}, .total = 3, .done = 1, .running = 1}},
      {"uncounted words count only in the total",
       {{.id = "a", .status = "failed"}, {.id = "b", .status = "cancelled"}, {.id = "c", .status = "Done"},
        {.id = "d", .status = "blocked"}, {.id = "e", .status = "review", .attempts = 4}},
       {.total = 5, .blocked = 1, .review = 1, .attempts = 4}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string team = "t" + std::to_string(n++);
    write_team(team);
    for (const auto& item : c.items) put_item(team, item);
    auto view = team_progress(root(), team);
    ASSERT_TRUE(view) << view.error().message;
    EXPECT_EQ(view->id, team);
    EXPECT_EQ(view->name, "组 " + team);
    EXPECT_EQ(view->progress, c.expected);
  }
}

TEST_F(TeamViewsProject, TheDetailCarriesRolesItemsAndBudgetInItsFixedKeyOrder) {
  write_team("a", {{"budget", {{"max_tokens", 100}, {"enforce", true}}}});
  ASSERT_TRUE(write_json_file(org_folder() / "a" / "usage.json", json{{"tokens", 150}, {"cost_usd", 0.5}}));
  put_item("a", {.id = "w1",
                 .title = "接口",
                 .role = "dev",
                 .status = "planned",
                 .updated_at = "2026-01-02 00:00:00",
                 .test_command = "make test",
                 .max_attempts = 3,
                 .attempts = 1,
                 .last_error = "boom"});
  put_item("a", {.id = "w0", .title = "旧", .role = "lead", .status = "done"});

  auto detail = show_team(root(), " a ");
  ASSERT_TRUE(detail) << detail.error().message;
  ASSERT_TRUE(detail->budget);
  EXPECT_TRUE(detail->budget->exceeded);
  EXPECT_EQ(record::to_text_pretty(*detail), R"({
  "id": "a",
  "name": "组 a",
  "kind": "team",
  "coordinator": "lead",
  "roles": [
    {
      "id": "lead",
      "name": "Lead",
      "agent": "firstmate",
      "capabilities": [],
      "tools": [],
      "worktree": null
    },
    {
      "id": "dev",
      "name": "Dev",
      "agent": "developer",
      "capabilities": [],
      "tools": [],
      "worktree": "isolated"
    }
  ],
  "items": [
    {
      "id": "w1",
      "title": "接口",
      "role": "dev",
      "status": "planned",
      "depends_on": "",
      "test_command": "make test",
      "attempts": 1,
      "max_attempts": 3,
      "last_error": "boom"
    },
    {
      "id": "w0",
      "title": "旧",
      "role": "lead",
      "status": "done",
      "depends_on": "",
      "test_command": "",
      "attempts": 0,
      "max_attempts": 3,
      "last_error": ""
    }
  ],
  "progress": {
    "total": 2,
    "done": 1,
    "running": 0,
    "blocked": 0,
    "review": 0,
    "attempts": 1,
    "next": [
      "w1"
    ],
    "critical_path": []
  },
  "budget": {
    "max_tokens": 100,
    "max_cost_usd": null,
    "tokens": 150,
    "cost_usd": 0.5,
    "enforce": true,
    "exceeded": true
  }
})");
}

TEST_F(TeamViewsProject, ABudgetStateThatCannotBeReadLeavesTheViewWithANullBudget) {
  // The definition names another id than its folder: the team shows, its budget does not load.
  write_team("a", {{"id", "elsewhere"}});
  auto detail = show_team(root(), "a");
  ASSERT_TRUE(detail) << detail.error().message;
  EXPECT_EQ(detail->id, "elsewhere");
  EXPECT_FALSE(detail->budget);
  EXPECT_NE(record::to_text_compact(*detail).find(R"("budget":null)"), std::string::npos);
  // A number that is not finite is written as null.
  EXPECT_EQ(record::to_text_compact(TeamBudgetView{.max_cost_usd = NAN, .cost_usd = INFINITY}),
            R"({"max_tokens":null,"max_cost_usd":null,"tokens":0,"cost_usd":null,"enforce":false,"exceeded":false})");
}

TEST_F(TeamViewsProject, IdsAreTrimmedCheckedAndLookedUp) {
  write_team("a");
  const struct {
    const char* id;
    const char* message;
    TeamOpErrorKind kind;
  } cases[] = {
      {"   ", "团队 id 不能为空", TeamOpErrorKind::Failed},
      {"a/b", "非法 id `a/b`（只允许字母/数字/-/_）", TeamOpErrorKind::Failed},
      {"nope", "团队 `nope` 不存在", TeamOpErrorKind::NotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    for (const auto& error : {show_team(root(), c.id).error(), team_progress(root(), c.id).error()})
      EXPECT_EQ(error, (TeamOpError{c.message, c.kind}));
  }
  EXPECT_TRUE(ensure_team_exists(root(), "\u3000a "));
  fs::create_directories(org_folder() / "folder-only");
  EXPECT_EQ(ensure_team_exists(root(), "folder-only").error().kind, TeamOpErrorKind::NotFound);
}

constexpr std::string_view kTeamDocumentEmptyProgress =
    "{\n"
    "    \"total\": 0,\n"
    "    \"done\": 0,\n"
    "    \"running\": 0,\n"
    "    \"blocked\": 0,\n"
    "    \"review\": 0,\n"
    "    \"attempts\": 0,\n"
    "    \"next\": [],\n"
    "    \"critical_path\": []\n"
    "  }";

TEST(TeamDocuments, EachDocumentIsItsRecordIndentedByTwoBlanksAndALineFeed) {
  TeamSummary team{.id = "core", .name = "Core", .coordinator = "lead", .role_count = 2};
  TeamSummary program{.id = "all", .name = "全部", .kind = OrgKind::Program, .teams = {"core", "web"},
                      .coordinator = "pm", .role_count = 1};
  program.progress.total = 3;
  program.progress.done = 1;
  program.progress.attempts = 4;
  program.progress.ready = {"w2"};
  program.progress.critical_path = {"w1", "w3"};
  TeamDetail empty{.id = "core", .name = "Core", .coordinator = "lead"};
  empty.roles = {TeamMemberView{.id = "lead", .name = "Lead", .agent = "firstmate"}};
  empty.budget = TeamBudgetView{};
  TeamDetail unreadable_budget{.id = "x", .name = "X", .coordinator = "lead"};
  const std::string progress(kTeamDocumentEmptyProgress);
  const struct {
    const char* name;
    Result<std::string> written;
    std::string text;
  } cases[] = {
      {"a project without teams", org_json_document(std::vector<TeamSummary>{}), "[]\n"},
      {"a team and a program",
       org_json_document(std::vector<TeamSummary>{team, program}),
       "[\n"
       "  {\n"
       "    \"id\": \"core\",\n"
       "    \"name\": \"Core\",\n"
       "    \"kind\": \"team\",\n"
       "    \"coordinator\": \"lead\",\n"
       "    \"role_count\": 2,\n"
       "    \"progress\": {\n"
       "      \"total\": 0,\n"
       "      \"done\": 0,\n"
       "      \"running\": 0,\n"
       "      \"blocked\": 0,\n"
       "      \"review\": 0,\n"
       "      \"attempts\": 0,\n"
       "      \"next\": [],\n"
       "      \"critical_path\": []\n"
       "    }\n"
       "  },\n"
       "  {\n"
       "    \"id\": \"all\",\n"
       "    \"name\": \"全部\",\n"
       "    \"kind\": \"program\",\n"
       "    \"teams\": [\n"
       "      \"core\",\n"
       "      \"web\"\n"
       "    ],\n"
       "    \"coordinator\": \"pm\",\n"
       "    \"role_count\": 1,\n"
       "    \"progress\": {\n"
       "      \"total\": 3,\n"
       "      \"done\": 1,\n"
       "      \"running\": 0,\n"
       "      \"blocked\": 0,\n"
       "      \"review\": 0,\n"
       "      \"attempts\": 4,\n"
       "      \"next\": [\n"
       "        \"w2\"\n"
       "      ],\n"
       "      \"critical_path\": [\n"
       "        \"w1\",\n"
       "        \"w3\"\n"
       "      ]\n"
       "    }\n"
       "  }\n"
       "]\n"},
      {"an empty team with a role without worktree and a budget without limits", org_json_document(empty),
       "{\n"
       "  \"id\": \"core\",\n"
       "  \"name\": \"Core\",\n"
       "  \"kind\": \"team\",\n"
       "  \"coordinator\": \"lead\",\n"
       "  \"roles\": [\n"
       "    {\n"
       "      \"id\": \"lead\",\n"
       "      \"name\": \"Lead\",\n"
       "      \"agent\": \"firstmate\",\n"
       "      \"capabilities\": [],\n"
       "      \"tools\": [],\n"
       "      \"worktree\": null\n"
       "    }\n"
       "  ],\n"
       "  \"items\": [],\n"
       "  \"progress\": " + progress + ",\n"
       "  \"budget\": {\n"
       "    \"max_tokens\": null,\n"
       "    \"max_cost_usd\": null,\n"
       "    \"tokens\": 0,\n"
       "    \"cost_usd\": 0.0,\n"
       "    \"enforce\": false,\n"
       "    \"exceeded\": false\n"
       "  }\n"
       "}\n"},
      {"a budget that cannot be read", org_json_document(unreadable_budget),
       "{\n"
       "  \"id\": \"x\",\n"
       "  \"name\": \"X\",\n"
       "  \"kind\": \"team\",\n"
       "  \"coordinator\": \"lead\",\n"
       "  \"roles\": [],\n"
       "  \"items\": [],\n"
       "  \"progress\": " + progress + ",\n"
       "  \"budget\": null\n"
       "}\n"},
      {"the progress document", org_json_document(TeamProgressReply{.id = "core", .name = "Core"}),
       "{\n"
       "  \"id\": \"core\",\n"
       "  \"name\": \"Core\",\n"
       "  \"progress\": " + progress + "\n"
       "}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.written) << c.written.error().message;
    EXPECT_EQ(*c.written, c.text);
  }

  // Limits and spending that are not finite numbers are null; finite limits are written.
  TeamDetail infinite{.id = "core", .name = "Core", .coordinator = "lead"};
  infinite.budget = TeamBudgetView{.max_tokens = 1000, .max_cost_usd = std::numeric_limits<double>::infinity(),
                                   .tokens = 12, .cost_usd = std::numeric_limits<double>::infinity(), .enforce = true};
  const auto text = org_json_document(infinite);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->ends_with("  \"budget\": {\n"
                              "    \"max_tokens\": 1000,\n"
                              "    \"max_cost_usd\": null,\n"
                              "    \"tokens\": 12,\n"
                              "    \"cost_usd\": null,\n"
                              "    \"enforce\": true,\n"
                              "    \"exceeded\": false\n"
                              "  }\n"
                              "}\n"))
      << *text;
}

}  // namespace
}  // namespace zelt::agent_org
