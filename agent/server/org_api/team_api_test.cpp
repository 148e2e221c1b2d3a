#include "agent/server/org_api/team_api.hpp"

#include <chrono>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/teams/team_admin_lock.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "ai/config/ai_config.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::org_api {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using server::Method;
using server::Request;
using server::Response;

constexpr std::string_view kTeamApiNoRoot = "未配置项目根（config.project_root）；无法定位 .zelt-agent/org";

// A project served with the admin token "adm"; requests go through the team router.
class TeamRoutes : public ::testing::Test {
 protected:
  TeamRoutes() {
    state_.project_root = project_.path();
    state_.admin_token = "adm";
    state_.config = std::make_shared<config::AiConfig>();
    router_ = team_api_router(state_);
  }
  void reroute() { router_ = team_api_router(state_); }
  Response call(Method method, std::string target, std::optional<std::string> body = std::nullopt,
                server::HeaderList headers = {{"x-auth", "adm"}}) {
    Request r;
    r.method = method;
    const auto q = target.find('?');
    r.path = target.substr(0, q);
    if (q != std::string::npos) r.query = target.substr(q + 1);
    if (body) {
      r.body = std::move(*body);
      headers.emplace_back("content-type", "application/json");
    }
    r.headers = std::move(headers);
    return router_.dispatch(r);
  }
  static json body_of(const Response& r) { return json::parse(r.body); }
  fs::path org_folder() const { return project_.path() / ".zelt-agent" / "org"; }
  std::string journal(std::string_view id) const {
    const fs::path file = org_folder() / std::string(id) / "journal.jsonl";
    return fs::exists(file) ? zelt::testing::read_file(file) : std::string();
  }
  Response create(const json& body) { return call(Method::Post, "/api/org/teams", body.dump()); }
  void put_item(std::string id, std::string role, std::string status, std::string depends_on = "") {
    agent_org::WorkItem item;
    item.id = std::move(id);
    item.title = "写接口";
    item.role = std::move(role);
    item.status = std::move(status);
    item.depends_on = std::move(depends_on);
    ASSERT_TRUE(agent_org::save_work_item(project_.path(), "alpha", item));
  }
  static json alpha_body() {
    return {{"id", " alpha "},
            {"name", "Alpha"},
            {"members", {{{"agent", "developer"}}, {{"role_id", "rev"}, {"agent", "reviewer"}}}},
            {"coordinator_role", "rev"}};
  }

  zelt::testing::ScopedTempDir project_;
  ServerApiState state_;
  server::Router router_;
};

TEST_F(TeamRoutes, TheAccessCheckComesBeforeTheBodyAndTheDeleteSwitch) {
  // A malformed body from a caller without credentials learns only that it is not admitted.
  const auto refused = call(Method::Post, "/api/org/teams", "{", {{"x-auth", "nope"}});
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.body, R"({"error":"unauthorized","ok":false})");
  // The query is the framework's, refused before anyone is asked for a token.
  const auto bad_query = call(Method::Delete, "/api/org/teams/alpha?yes=1", std::nullopt, {});
  EXPECT_EQ(bad_query.status, 400);
  EXPECT_TRUE(bad_query.body.starts_with("Failed to deserialize query string")) << bad_query.body;
  EXPECT_EQ(call(Method::Delete, "/api/org/teams/alpha?yes=true&yes=true").status, 400);
  EXPECT_EQ(call(Method::Delete, "/api/org/teams/alpha", std::nullopt, {}).status, 401);
  const auto no_yes = call(Method::Delete, "/api/org/teams/alpha?force=true");
  EXPECT_EQ(no_yes.status, 400);
  EXPECT_EQ(body_of(no_yes),
            (json{{"error", "Deleting a team requires yes=true (it only moves to .zelt-agent/org/.trash/ and can be "
                            "restored)"},
                  {"ok", false}}));
  EXPECT_EQ(journal("alpha"), "");
  // With an admin credential the broken body is answered with the framework's refusal.
  const auto broken = call(Method::Post, "/api/org/teams", "{");
  EXPECT_EQ(broken.status, 400);
  EXPECT_EQ(body_of(broken)["error"],
            "Invalid request body: Failed to parse the request body as JSON: EOF while parsing an object at line 1 "
            "column 1");
  const auto chinese = call(Method::Patch, "/api/org/teams/alpha", R"({"members":"developer"})",
                            {{"x-auth", "adm"}, {"accept-language", "zh-CN"}});
  EXPECT_EQ(chinese.status, 400);
  EXPECT_TRUE(body_of(chinese)["error"].get<std::string>().starts_with("请求体无效: ")) << chinese.body;
}

// The team body's own refusals, as the handler hands them on after the access check.
TEST_F(TeamRoutes, TheTeamBodysRefusalsCarryTheMembersPath) {
  constexpr std::string_view kFit = "Invalid request body: Failed to deserialize the JSON body into the target type: ";
  const struct {
    const char* body;
    const char* refusal;
  } cases[] = {
      {R"({"id":"a","members":[{"role_id":"r"}]})", "members[0]: missing field `agent` at line 1 column 36"},
      {R"({"id":"a","members":[["r"]]})", "members[0]: invalid length 2, expected struct TeamMemberSpecInput with 3 elements at line 1 column 26"},
      {R"({"members":[],"members":[]})", "duplicate field `members` at line 1 column 23"},
      {R"({"id":null})", "id: invalid type: null, expected a string at line 1 column 10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto r = call(Method::Post, "/api/org/teams", c.body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(body_of(r)["error"], std::string(kFit) + c.refusal);
  }
  // A member giving only its agent is read with an empty role id, which takes the agent's.
  const auto only_agent = call(Method::Post, "/api/org/teams", R"({"id":"a","members":[{"agent":"developer"}]})");
  ASSERT_EQ(only_agent.status, 201) << only_agent.body;
  EXPECT_EQ(body_of(only_agent)["team"]["roles"][0]["id"], "developer");
}

TEST_F(TeamRoutes, ABodyOverTheCapIsAnsweredWithTheLengthRefusal) {
  std::string big = R"({"id":"alpha","name":")";
  big += std::string(kTeamBodyCap + 1 - big.size() - 2, 'x') + "\"}";
  ASSERT_EQ(big.size(), kTeamBodyCap + 1);
  for (const auto method : {Method::Post, Method::Patch}) {
    const auto r = call(method, method == Method::Post ? "/api/org/teams" : "/api/org/teams/alpha", big);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(body_of(r)["error"], "Invalid request body: Failed to buffer the request body: length limit exceeded");
  }
  EXPECT_FALSE(fs::exists(org_folder() / "alpha"));
}

TEST_F(TeamRoutes, EveryRouteNeedsAProjectRoot) {
  const struct {
    std::optional<fs::path> override_root;
    std::string detail;
  } cases[] = {{std::nullopt, std::string(kTeamApiNoRoot)},
               {project_.path() / "gone", "项目目录不存在: " + (project_.path() / "gone").string()}};
  for (const auto& c : cases) {
    state_.project_root = c.override_root;
    reroute();
    const std::pair<Method, std::string> routes[] = {
        {Method::Get, "/api/org/teams"},       {Method::Post, "/api/org/teams"},
        {Method::Get, "/api/org/teams/alpha"}, {Method::Patch, "/api/org/teams/alpha"},
        {Method::Delete, "/api/org/teams/alpha?yes=true"}, {Method::Get, "/api/org/teams/alpha/progress"}};
    for (const auto& [method, target] : routes) {
      SCOPED_TRACE(c.detail + " " + target);
      const bool with_body = method == Method::Post || method == Method::Patch;
      const auto r = call(method, target, with_body ? std::optional<std::string>("{}") : std::nullopt);
      EXPECT_EQ(r.status, 400);
      EXPECT_EQ(body_of(r), (json{{"detail", c.detail}, {"error", "Invalid team request"}, {"ok", false}}));
    }
  }
  // A configured project root is taken when there is no override.
  state_.project_root.reset();
  auto config = std::make_shared<config::AiConfig>();
  config->project_root = project_.path().string();
  state_.config = config;
  reroute();
  EXPECT_EQ(body_of(call(Method::Get, "/api/org/teams")), (json{{"ok", true}, {"teams", json::array()}}));
}

TEST_F(TeamRoutes, CreateReadChangeAndTheirRefusals) {
  const auto created = create(alpha_body());
  ASSERT_EQ(created.status, 201) << created.body;
  const json team = body_of(created)["team"];
  EXPECT_EQ(team["id"], "alpha");
  EXPECT_EQ(team["coordinator"], "rev");
  EXPECT_NE(journal("alpha").find(R"("action":"create","event":"admin_action","org_id":"alpha","source":"http")"),
            std::string::npos)
      << journal("alpha");

  const struct {
    json body;
    int status;
    std::string error;
  } refusals[] = {
      {alpha_body(), 409, "Team request conflict"},
      {{{"id", "  "}}, 400, "Invalid team request"},
      {{{"id", "beta"}, {"members", {{{"agent", "nobody"}}}}}, 400, "Invalid team request"},
      {{{"id", "beta"}, {"members", {{{"agent", "developer"}}}}, {"coordinator_role", "boss"}}, 400,
       "Invalid team request"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.body.dump());
    const auto r = create(c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(body_of(r)["error"], c.error);
    EXPECT_TRUE(body_of(r)["detail"].is_string());
  }
  EXPECT_FALSE(fs::exists(org_folder() / "beta"));

  // An empty member list keeps the roles; the name and coordinator change.
  const auto changed = call(Method::Patch, "/api/org/teams/alpha",
                            json{{"id", "ignored"}, {"name", " Renamed "}, {"members", json::array()},
                                 {"coordinator_role", "developer"}}
                                .dump());
  ASSERT_EQ(changed.status, 200) << changed.body;
  const json after = body_of(changed)["team"];
  EXPECT_EQ(after["name"], "Renamed");
  EXPECT_EQ(after["coordinator"], "developer");
  ASSERT_EQ(after["roles"].size(), 2u);
  EXPECT_EQ(after["roles"][1]["id"], "rev");
  EXPECT_NE(journal("alpha").find(R"("action":"update")"), std::string::npos);
  EXPECT_FALSE(fs::exists(org_folder() / "ignored"));

  EXPECT_EQ(body_of(call(Method::Get, "/api/org/teams/alpha"))["team"], after);
  const json list = body_of(call(Method::Get, "/api/org/teams"));
  ASSERT_EQ(list["teams"].size(), 1u);
  EXPECT_EQ(list["teams"][0]["role_count"], 2);

  for (const char* target : {"/api/org/teams/ghost", "/api/org/teams/ghost/progress"}) {
    SCOPED_TRACE(target);
    const auto r = call(Method::Get, target);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(body_of(r), (json{{"detail", "团队 `ghost` 不存在"}, {"error", "Team not found"}, {"ok", false}}));
  }
  EXPECT_EQ(call(Method::Patch, "/api/org/teams/ghost", "{}").status, 404);
  EXPECT_EQ(call(Method::Put, "/api/org/teams/alpha", "{}").status, 405);
}

TEST_F(TeamRoutes, DeleteRecordsTheRequestFirstAndMovesTheFolderToTheTrash) {
  ASSERT_EQ(create(alpha_body()).status, 201);
  put_item("w1", "developer", "planned");
  const auto busy = call(Method::Delete, "/api/org/teams/alpha?yes=true");
  EXPECT_EQ(busy.status, 409);
  EXPECT_EQ(body_of(busy)["error"], "Team request conflict");
  EXPECT_NE(journal("alpha").find(R"("action":"delete_requested")"), std::string::npos);
  EXPECT_TRUE(fs::exists(org_folder() / "alpha" / "org.json"));

  // A well-formed id naming no team leaves its request on record; an invalid one moves nothing.
  EXPECT_EQ(call(Method::Delete, "/api/org/teams/ghost?yes=true").status, 404);
  EXPECT_NE(journal("ghost").find(R"("action":"delete_requested")"), std::string::npos);
  const auto invalid = call(Method::Delete, "/api/org/teams/..?yes=true&force=true");
  EXPECT_EQ(invalid.status, 400);
  EXPECT_EQ(body_of(invalid)["error"], "Invalid team request");

  const auto deleted = call(Method::Delete, "/api/org/teams/alpha?yes=true&force=true&other=1");
  ASSERT_EQ(deleted.status, 200) << deleted.body;
  const json reply = body_of(deleted);
  EXPECT_EQ(reply["id"], "alpha");
  EXPECT_EQ(reply["deleted"], true);
  EXPECT_FALSE(fs::exists(org_folder() / "alpha"));
  std::vector<std::string> trashed;
  for (const auto& entry : fs::directory_iterator(org_folder() / ".trash")) trashed.push_back(entry.path().filename());
  ASSERT_EQ(trashed.size(), 1u);
  EXPECT_TRUE(std::regex_match(trashed[0], std::regex(R"(alpha-\d{8}-\d{6})"))) << trashed[0];
  EXPECT_NE(reply["message"].get<std::string>().find(trashed[0]), std::string::npos);
  EXPECT_TRUE(fs::exists(org_folder() / ".trash" / trashed[0] / "org.json"));
}

// Another writer holds the project's team administration lock past the 10 s wait: every change
// is refused as locked (the three run at once, so the test waits once).
TEST_F(TeamRoutes, ChangesWhileAnotherWriterHoldsTheLockAreLocked) {
  ASSERT_EQ(create(alpha_body()).status, 201);
  auto held = agent_org::acquire_team_admin_lock(project_.path(), std::chrono::milliseconds(0));
  ASSERT_TRUE(held) << held.error();
  auto post = std::async(std::launch::async, [&] { return create(json{{"id", "beta"}, {"members", {{{"agent", "developer"}}}}}); });
  auto patch = std::async(std::launch::async, [&] { return call(Method::Patch, "/api/org/teams/alpha", R"({"name":"x"})"); });
  auto remove = std::async(std::launch::async, [&] { return call(Method::Delete, "/api/org/teams/alpha?yes=true"); });
  for (auto* pending : {&post, &patch, &remove}) {
    const Response r = pending->get();
    EXPECT_EQ(r.status, 423) << r.body;
    EXPECT_EQ(body_of(r)["error"], "Team admin lock is busy; try again later");
  }
  EXPECT_TRUE(fs::exists(org_folder() / "alpha" / "org.json"));
  EXPECT_FALSE(fs::exists(org_folder() / "beta"));
}

// The replies' edge list: keys sorted, `teams` left out when empty, null worktree and budget
// limits, the critical path shown only from two items on.
TEST_F(TeamRoutes, TheRepliesEdgeCases) {
  ASSERT_EQ(create(alpha_body()).status, 201);
  const json empty = body_of(call(Method::Get, "/api/org/teams/alpha"))["team"];
  EXPECT_FALSE(empty.contains("teams"));
  EXPECT_EQ(empty["items"], json::array());
  EXPECT_EQ(empty["roles"][0]["worktree"], nullptr);
  EXPECT_EQ(empty["budget"]["max_tokens"], nullptr);
  EXPECT_EQ(empty["budget"]["max_cost_usd"], nullptr);
  EXPECT_EQ(empty["budget"]["enforce"], false);
  EXPECT_EQ(empty["budget"]["exceeded"], false);
  EXPECT_EQ(empty["budget"]["tokens"], 0);
  EXPECT_EQ(empty["progress"]["total"], 0);

  put_item("w1", "developer", "planned");
  const auto one = call(Method::Get, "/api/org/teams/alpha/progress");
  ASSERT_EQ(one.status, 200);
  EXPECT_EQ(one.body, R"({"ok":true,"progress":{"id":"alpha","name":"Alpha","progress":{"attempts":0,"blocked":0,)"
                      R"("critical_path":[],"done":0,"next":["w1"],"review":0,"running":0,"total":1}}})");
  put_item("w2", "rev", "planned", "w1");
  const json two = body_of(call(Method::Get, "/api/org/teams/alpha/progress"))["progress"]["progress"];
  EXPECT_EQ(two["critical_path"], (json{"w1", "w2"}));
  EXPECT_EQ(two["next"], (json{"w1"}));
  const json detail = body_of(call(Method::Get, "/api/org/teams/alpha"));
  json item;
  for (const json& entry : detail["team"]["items"])
    if (entry["id"] == "w2") item = entry;
  ASSERT_TRUE(item.is_object()) << detail;
  EXPECT_EQ(item, (json{{"attempts", 0}, {"depends_on", "w1"}, {"id", "w2"}, {"last_error", ""},
                        {"max_attempts", item["max_attempts"]}, {"role", "rev"}, {"status", "planned"},
                        {"test_command", ""}, {"title", "写接口"}}));
}

}  // namespace
}  // namespace zelt::org_api
