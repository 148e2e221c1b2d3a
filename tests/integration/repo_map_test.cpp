// The repository map through the real `zelt-agent ai -m` in a git project, against a scripted
// model on loopback: the first read-only question finds no cache and leaves one behind (the run
// waits for the refresh it started), the second is shown the map, and a request to change code is
// never shown it.
#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/harness.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;
namespace scripted = http::testing;

constexpr std::string_view kRepoMapHeading = "## 仓库地图（可能过期；改动前先 read_file 确认）";

class RepoMapRoad : public AgentTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(agent({"config", "init"}).exit_code, 0);
    configure_scripted_model(data_dir(), model_.url("/v1"), "zh", [](json& c) { c["task"]["repo_map"] = "auto"; });
    write_file(project_.path() / "src/main.rs", "fn main() {}\n");
    for (int i = 1; i < 60; ++i)
      write_file(project_.path() / fmt::format("src/m{}.rs", i), fmt::format("pub fn m{}() {{}}\n", i));
    const auto git = fmt::format(
        "cd '{}' && git init -q && git -c user.name=t -c user.email=t@t add -A && "
        "git -c user.name=t -c user.email=t@t commit -qm start && git rev-parse HEAD > .git/zelt-head",
        project_.path().string());
    ASSERT_EQ(std::system(git.c_str()), 0);
  }

  RunResult ask(const std::string& message) {
    model_.push(scripted::text_reply("好的。"));
    return run_program_with_input(agent_binary(), {"ai", "-y", "-m", message}, loopback_model_environment(data_dir()),
                                  project_.path(), "");
  }

  bool request_has_map(std::size_t i) const {
    return model_.requests().at(i).body.find(kRepoMapHeading) != std::string::npos;
  }

  scripted::ScriptedHttpServer model_;
  TempDir project_;
};

TEST_F(RepoMapRoad, AReadOnlyQuestionIsShownTheCachedMap) {
  const std::string question = "只看一下这个项目的结构，不要修改";
  const auto first = ask(question);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  ASSERT_EQ(model_.requests().size(), 1u);
  EXPECT_FALSE(request_has_map(0));
  const auto cache = json::parse(read_file(project_.path() / ".zelt-agent" / "repo_map.json"));
  const auto head = read_file(project_.path() / ".git" / "zelt-head");
  EXPECT_EQ(cache.at("version"), 1);
  EXPECT_EQ(cache.at("file_count"), 60);
  EXPECT_EQ(cache.at("head"), head.substr(0, head.find('\n')));

  const auto second = ask(question);
  ASSERT_EQ(second.exit_code, 0) << second.err;
  ASSERT_EQ(model_.requests().size(), 2u);
  EXPECT_TRUE(request_has_map(1));
  const auto log = read_file(data_dir() / "logs" / "zelt-agent.log");
  EXPECT_NE(log.find("injected repo map ("), std::string::npos) << log;

  const auto change = ask("修复 main.rs");
  ASSERT_EQ(change.exit_code, 0) << change.err;
  ASSERT_EQ(model_.requests().size(), 3u);
  EXPECT_FALSE(request_has_map(2));
}

}  // namespace
}  // namespace zelt::testing
