// The model's project tools through the real zelt-agent binary and a scripted model: the git
// history of a project with two commits, and the tests of a Make project.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/process.hpp"
#include "tests/integration/harness.hpp"

namespace zelt::testing {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::text_reply;
using http::testing::tool_reply;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class ProjectToolsRoad : public AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    ASSERT_EQ(run_program(agent_binary(), {"config", "init"}, loopback_model_environment(data_dir()), project.path())
                  .exit_code,
              0);
    configure_scripted_model(data_dir(), server.url("/v1"), "zh", [](json& config) {
      config["permissions"]["file"]["write"] = true;
      config["permissions"]["system"]["shell"] = true;
    });
  }
  RunResult ask(const std::string& message) {
    return run_program(agent_binary(), {"ai", "-y", "-m", message}, loopback_model_environment(data_dir()),
                       project.path());
  }
  void git(std::vector<std::string> args) {
    base::ProcessCommand command = base::hidden_command("git");
    command.arguments = {"-c", "user.name=Zelt Test", "-c", "user.email=test@zelt.invalid"};
    command.arguments.insert(command.arguments.end(), args.begin(), args.end());
    command.current_dir(project.path());
    auto run = base::run_captured(std::move(command));
    ASSERT_TRUE(run && run->status.success()) << (run ? run->err : run.error().message);
  }
  std::string last_result(const std::string& call_id) const {
    return tool_result_in(json::parse(server.requests().back().body), call_id);
  }

  ScriptedHttpServer server;
  TempDir project;
};

TEST_F(ProjectToolsRoad, TheModelReadsTheHistoryOfTheProject) {
  git({"init", "-q", "-b", "main"});
  write_file(project.path() / "a.txt", "one\n");
  git({"add", "a.txt"});
  git({"commit", "-q", "-m", "first subject of the project"});
  write_file(project.path() / "a.txt", "two\n");
  git({"commit", "-q", "-am", "second subject of the project"});

  server.push(tool_reply("call_log", "git", R"({"action":"log"})"));
  server.push(text_reply("两次提交。"));
  const RunResult r = ask("看看提交历史");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string log = last_result("call_log");
  EXPECT_THAT(log, HasSubstr(" second subject of the project\n")) << log;
  EXPECT_THAT(log, HasSubstr(" first subject of the project\n")) << log;
  EXPECT_THAT(log, HasSubstr("a.txt")) << log;
}

TEST_F(ProjectToolsRoad, TheModelRunsTheTestsOfAMakeProject) {
  write_file(project.path() / "Makefile", "test:\n\t@echo all 3 checks passed\n");
  server.push(tool_reply("call_tests", "run_project_tests", "{}"));
  server.push(text_reply("测试通过。"));
  const RunResult r = ask("跑一下测试");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string result = last_result("call_tests");
  EXPECT_THAT(result, StartsWith("✅ 测试通过（Make (make test) · `make test`）\nexit_code: 0\n\n")) << result;
  EXPECT_THAT(result, HasSubstr("all 3 checks passed")) << result;
}

}  // namespace
}  // namespace zelt::testing
