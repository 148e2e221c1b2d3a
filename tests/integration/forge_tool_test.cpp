// The forge tool through the real zelt-agent binary: a scripted model calls it in a project whose
// origin is on a loopback GitHub (the public service's address pointed at it), with the forge
// set-up in the data directory's git.json and the token in a private desktop keyring. Each
// check reads the tool result in the request the model receives next.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "git/forge/testing/forge_keyring.hpp"
#include "git/forge/testing/loopback_forge.hpp"
#include "tests/integration/harness.hpp"

namespace zelt::testing {
namespace {

using git::ForgeKind;
using git::testing::ForgeRoad;
using git::testing::LoopbackForge;
using http::testing::ScriptedHttpServer;
using http::testing::text_reply;
using http::testing::tool_reply;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class ForgeToolRoad : public AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    if (git::testing::forge_keyring() == nullptr) GTEST_SKIP() << "no private keyring could be started";
    ASSERT_TRUE(git::testing::put_forge_secret("git.cred.work.token", "tok-work"));
    write_file(data_dir() / "git.json",
               R"({"active_cred": "work", "credentials": [
                   {"id": "work", "label": "Work", "host": "github.test", "username": "me"}]})");
    ASSERT_EQ(run_program(agent_binary(), {"config", "init"}, environment(), project.path()).exit_code, 0);
    configure_scripted_model(data_dir(), model.url("/v1"), "zh",
                             [this](json& config) { config["project_root"] = project.path().string(); });
    test_git(project.path(), {"init", "-q", "-b", "main"});
    test_git(project.path(), {"remote", "add", "origin", "https://github.test/team/app.git"});
  }
  std::map<std::string, std::string> environment() const {
    auto env = loopback_model_environment(data_dir());
    env["DBUS_SESSION_BUS_ADDRESS"] = git::testing::forge_keyring_bus_address();
    env["ZELT_GITHUB_WEB_HOST"] = std::string(git::testing::kLoopbackPublicHost);
    env["ZELT_GITHUB_API_URL"] = forge.server().url();
    return env;
  }
  RunResult ask(const std::string& message) {
    return run_program(agent_binary(), {"ai", "-y", "-m", message}, environment(), project.path());
  }
  // The result of `call_id` in the model request `index`, which must offer the forge tool.
  std::string result_in(std::size_t index, const std::string& call_id) const {
    const auto requests = model.requests();
    if (requests.size() <= index) return "";
    const json body = json::parse(requests[index].body);
    bool offered = false;
    for (const auto& tool : body.value("tools", json::array()))
      offered = offered || tool.at("function").at("name") == "forge";
    EXPECT_TRUE(offered) << "the forge tool is offered";
    return tool_result_in(body, call_id);
  }

  ScriptedHttpServer model;
  LoopbackForge forge{ForgeKind::GitHub, ForgeRoad::PublicGitHub};
  TempDir project;
};

TEST_F(ForgeToolRoad, TheModelListsTheIssuesAndReadsOneWithItsComments) {
  forge.answer("/repos/team/app/issues/1/comments", std::string(git::testing::fixtures::kGitHubIssueComments));
  forge.answer("/repos/team/app/issues", std::string(git::testing::fixtures::kGitHubIssues));
  model.push(tool_reply("call_list", "forge", R"({"action":"list"})"));
  model.push(tool_reply("call_get", "forge", R"({"action":"get","number":1})"));
  model.push(text_reply("看过了。"));
  const RunResult r = ask("看看仓库的 issue");
  ASSERT_EQ(r.exit_code, 0) << r.err;

  const std::string listed = result_in(1, "call_list");
  EXPECT_THAT(listed, StartsWith("team/app · GitHub · 2 条（state=open）\n")) << listed;
  EXPECT_THAT(listed, HasSubstr("#1 [open] Crash on start · @alice · 🏷bug · 💬2\n  https://github.test/team/app/issues/1\n"))
      << listed;
  EXPECT_THAT(listed, HasSubstr("#3 [closed] Docs · @carol")) << listed;
  EXPECT_THAT(listed, ::testing::Not(HasSubstr("Fix crash"))) << "a pull request among the issues";

  const std::string shown = result_in(2, "call_get");
  EXPECT_THAT(shown, StartsWith("team/app #1（GitHub）\n")) << shown;
  EXPECT_THAT(shown, HasSubstr("Crash on start\n状态：open · 作者：@alice\n标签：bug\n")) << shown;
  EXPECT_THAT(shown, HasSubstr("--- 正文 ---\nIt crashes.\n")) << shown;
  EXPECT_THAT(shown, HasSubstr("--- 评论（2 条）---\n@bob（2026-01-03T00:00:00Z）：Seen it too.\n"
                               "@alice（2026-01-04T00:00:00Z）：Fixed in #2\n"))
      << shown;

  const auto requests = forge.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/repos/team/app/issues?state=open&per_page=50");
  EXPECT_EQ(requests[1].target, "/repos/team/app/issues?state=all&per_page=50");
  EXPECT_EQ(requests[2].target, "/repos/team/app/issues/1/comments?per_page=50");
  for (const auto& request : requests) EXPECT_EQ(request.header("Authorization"), "Bearer tok-work");
}

TEST_F(ForgeToolRoad, TheModelCreatesAnIssueAndARepositoryAndSetsOrigin) {
  forge.answer("/repos/team/app/issues",
               R"({"number": 7, "html_url": "https://github.test/team/app/issues/7"})", 201);
  forge.answer("/user/orgs", R"([{"login": "team", "id": 50}])");
  forge.answer("/user", R"({"login": "me", "id": 1})");
  forge.answer("/orgs/team/repos",
               R"({"clone_url": "https://github.test/team/my-new-repo.git", "html_url": "https://github.test/team/my-new-repo"})",
               201);
  model.push(tool_reply("call_issue", "forge", R"({"action":"create","title":"New bug","body":"details","labels":["bug"]})"));
  model.push(tool_reply("call_repo", "forge", R"({"action":"create_repo","name":"My New Repo!"})"));
  model.push(tool_reply("call_backup", "git",
                        R"({"action":"set_remote","name":"backup","url":"  git@github.test:team/backup.git "})"));
  model.push(tool_reply("call_dashed", "git", R"({"action":"set_remote","name":"--mirror=fetch","url":"https://github.test/a/b"})"));
  model.push(text_reply("建好了。"));
  const RunResult r = ask("建一个 issue，再建一个新仓库");
  ASSERT_EQ(r.exit_code, 0) << r.err;

  EXPECT_EQ(result_in(1, "call_issue"), "✅ 已创建 team/app #7 https://github.test/team/app/issues/7");
  const std::string repo = result_in(2, "call_repo");
  EXPECT_THAT(repo, StartsWith("✅ 已在 github.test 的 `team` 下创建 `my-new-repo`（private）\nhttps://github.test/team/my-new-repo"))
      << repo;
  EXPECT_THAT(repo, HasSubstr("✅ 本地 origin 已指向 https://github.test/team/my-new-repo.git")) << repo;
  EXPECT_EQ(test_git(project.path(), {"remote", "get-url", "origin"}), "https://github.test/team/my-new-repo.git");
  // The git tool's road to the same remote change: the address checked and stored trimmed, and a
  // name that git would take for an option refused.
  EXPECT_EQ(result_in(3, "call_backup"), "✅ 已设置远端 backup：git@github.test:team/backup.git（git remote add）");
  EXPECT_THAT(result_in(4, "call_dashed"), HasSubstr("远端名不能以「-」开头（git 会把它当成选项）"));
  EXPECT_EQ(test_git(project.path(), {"remote"}), "backup\norigin");

  const auto requests = forge.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(json::parse(requests[0].body), (json{{"title", "New bug"}, {"body", "details"}, {"labels", {"bug"}}}));
  EXPECT_EQ(requests[1].target, "/user");
  EXPECT_EQ(requests[2].target, "/user/orgs?per_page=100");
  EXPECT_EQ(requests[3].target, "/orgs/team/repos");
  EXPECT_EQ(json::parse(requests[3].body), (json{{"name", "my-new-repo"}, {"private", true}}));
}

}  // namespace
}  // namespace zelt::testing
