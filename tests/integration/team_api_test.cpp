// The team routes and the organisation intake of `zelt-agent serve` through the real binary, with
// the admin token of tokens.env: a team created, changed, read and moved to the trash over HTTP,
// the refusals an outside caller meets, a writer of another process holding the team
// administration lock, and outside work handed to an organisation of the project.
#include <filesystem>
#include <future>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/org_lifecycle.hpp"
#include "ai/agent_org/teams/team_admin_lock.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;

class ServeTeams : public Serve {
 protected:
  fs::path project() const { return data_dir() / "project"; }
  fs::path orgs() const { return project() / ".zelt-agent" / "org"; }
  // Serves with the project as the configured root unless `with_project` is false.
  void start_server(bool with_project = true) {
    fs::create_directories(project());
    if (with_project) {
      const RunResult set = run({"config", "set", "project_root", project().string()});
      ASSERT_EQ(set.exit_code, 0) << set.err;
    }
    admin_ = generated_admin_token();
    ASSERT_FALSE(admin_.empty());
    port_ = free_loopback_port();
    ASSERT_NO_FATAL_FAILURE(start({"--bind", "127.0.0.1:" + std::to_string(port_)}, url("")));
  }
  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }
  http::HttpResponse call(http::Method method, std::string_view path, std::optional<std::string> body = std::nullopt,
                          bool with_token = true) const {
    http::HttpRequest r;
    r.method = method;
    r.url = url(path);
    if (with_token) r.headers.emplace_back("x-auth", admin_);
    if (body) {
      r.headers.emplace_back("Content-Type", "application/json");
      r.body = std::move(*body);
    }
    r.timeout = std::chrono::seconds(30);
    r.max_redirects = 0;
    auto sent = client_.send(r);
    EXPECT_TRUE(sent);
    return sent ? *sent : http::HttpResponse{};
  }
  static json json_of(const http::HttpResponse& r) { return json::parse(r.body, nullptr, false); }

  std::string admin_;
  std::uint16_t port_ = 0;
};

const json kTeamApiAlpha = {{"id", "alpha"}, {"name", "Alpha"}, {"members", {{{"agent", "developer"}}, {{"agent", "reviewer"}}}}};

TEST_F(ServeTeams, ATeamFromCreationToTheTrash) {
  ASSERT_NO_FATAL_FAILURE(start_server());
  EXPECT_EQ(call(http::Method::Post, "/api/org/teams", "{", false).status, 401);
  EXPECT_EQ(call(http::Method::Delete, "/api/org/teams/alpha?yes=1", std::nullopt, false).status, 400);
  const auto no_yes = call(http::Method::Delete, "/api/org/teams/alpha");
  EXPECT_EQ(no_yes.status, 400);
  EXPECT_FALSE(fs::exists(orgs() / "alpha"));

  const auto created = call(http::Method::Post, "/api/org/teams", kTeamApiAlpha.dump());
  ASSERT_EQ(created.status, 201) << created.body;
  EXPECT_EQ(call(http::Method::Post, "/api/org/teams", kTeamApiAlpha.dump()).status, 409);
  EXPECT_EQ(call(http::Method::Post, "/api/org/teams", R"({"id":" "})").status, 400);
  std::string big = R"({"name":")" + std::string(65'537 - 11, 'x') + "\"}";
  ASSERT_EQ(big.size(), 65'537u);
  const auto too_big = call(http::Method::Post, "/api/org/teams", big);
  EXPECT_EQ(too_big.status, 400);
  EXPECT_EQ(json_of(too_big)["error"], "Invalid request body: Failed to buffer the request body: length limit exceeded");

  const auto changed = call(http::Method::Patch, "/api/org/teams/alpha", R"({"name":"Beta","members":[]})");
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(json_of(changed)["team"]["roles"].size(), 2u);
  const json list = json_of(call(http::Method::Get, "/api/org/teams"));
  ASSERT_EQ(list["teams"].size(), 1u) << list;
  EXPECT_EQ(list["teams"][0]["name"], "Beta");
  EXPECT_EQ(call(http::Method::Get, "/api/org/teams/ghost").status, 404);

  agent_org::WorkItem item;
  item.id = "w1";
  item.title = "t";
  item.role = "developer";
  item.status = "planned";
  ASSERT_TRUE(agent_org::save_work_item(project(), "alpha", item));
  EXPECT_EQ(json_of(call(http::Method::Get, "/api/org/teams/alpha/progress"))["progress"]["progress"]["next"],
            json::array({"w1"}));
  EXPECT_EQ(call(http::Method::Delete, "/api/org/teams/alpha?yes=true").status, 409);
  const auto deleted = call(http::Method::Delete, "/api/org/teams/alpha?yes=true&force=true");
  ASSERT_EQ(deleted.status, 200) << deleted.body;
  EXPECT_FALSE(fs::exists(orgs() / "alpha"));
  ASSERT_TRUE(fs::is_directory(orgs() / ".trash"));
  const auto trashed = fs::directory_iterator(orgs() / ".trash")->path();
  const std::string journal = read_all(trashed / "journal.jsonl");
  for (const char* action : {R"("action":"create")", R"("action":"update")", R"("action":"delete_requested")"})
    EXPECT_NE(journal.find(action), std::string::npos) << action << "\n" << journal;
  EXPECT_EQ(interrupt().first, 0);
}

TEST_F(ServeTeams, WithoutAProjectRootEveryRouteSaysSo) {
  ASSERT_NO_FATAL_FAILURE(start_server(false));
  const auto list = call(http::Method::Get, "/api/org/teams");
  EXPECT_EQ(list.status, 400);
  EXPECT_EQ(json_of(list)["detail"], "未配置项目根（config.project_root）；无法定位 .zelt-agent/org");
  const auto intake = call(http::Method::Post, "/api/org/intake", "{}");
  EXPECT_EQ(intake.status, 200);
  EXPECT_EQ(intake.body, R"({"error":"未配置 project_root，无法定位 Agent Org 工作区","ok":false})");
  EXPECT_EQ(interrupt().first, 0);
}

// The test process is the other writer: its lock excludes the server's process for the whole wait.
TEST_F(ServeTeams, ChangesWaitForTheAdminLockAndGiveUpLocked) {
  ASSERT_NO_FATAL_FAILURE(start_server());
  ASSERT_EQ(call(http::Method::Post, "/api/org/teams", kTeamApiAlpha.dump()).status, 201);
  auto held = agent_org::acquire_team_admin_lock(project(), std::chrono::milliseconds(0));
  ASSERT_TRUE(held) << held.error();
  auto post = std::async(std::launch::async, [&] {
    return call(http::Method::Post, "/api/org/teams", R"({"id":"beta","members":[{"agent":"developer"}]})");
  });
  auto patch = std::async(std::launch::async, [&] { return call(http::Method::Patch, "/api/org/teams/alpha", "{}"); });
  auto remove = std::async(std::launch::async, [&] { return call(http::Method::Delete, "/api/org/teams/alpha?yes=true"); });
  for (auto* pending : {&post, &patch, &remove}) {
    const auto r = pending->get();
    EXPECT_EQ(r.status, 423) << r.body;
    EXPECT_EQ(json_of(r)["error"], "Team admin lock is busy; try again later");
  }
  EXPECT_FALSE(fs::exists(orgs() / "beta"));
  EXPECT_EQ(interrupt().first, 0);
}

TEST_F(ServeTeams, OutsideWorkThroughTheIntakeRoute) {
  ASSERT_NO_FATAL_FAILURE(start_server());
  ASSERT_TRUE(agent_org::init_org(project(), "software-factory"));
  EXPECT_EQ(call(http::Method::Post, "/api/org/intake", "{}", false).status, 401);
  const auto preview = call(http::Method::Post, "/api/org/intake", R"({"title":"t","goal":"g"})");
  EXPECT_EQ(json_of(preview)["dry_run"], true) << preview.body;
  EXPECT_EQ(agent_org::list_current_org_state(project(), "").value().size(), 0u);
  const auto queued = call(http::Method::Post, "/api/org/intake", R"({"title":"t","goal":"g","dry_run":false})");
  EXPECT_EQ(json_of(queued)["ok"], true) << queued.body;
  EXPECT_EQ(agent_org::list_current_org_state(project(), "").value().size(), 1u);
  EXPECT_EQ(call(http::Method::Post, "/api/org/intake", "{").status, 400);
  EXPECT_EQ(interrupt().first, 0);
}

}  // namespace
}  // namespace zelt::testing
