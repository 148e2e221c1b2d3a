// The dreaming sweep through the real binary: the `memory` subcommand's three actions, and the
// memory API's sweep and status routes of `zelt-agent serve` beside a promotion on the command line.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;

constexpr const char* kDreamingAdminToken = "dreaming-admin";

class Dreaming : public Serve {
 protected:
  void SetUp() override {
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"prompt_language", "zh"}, {"memory.dreaming.fan_out_all_agents", "false"}}) {
      const RunResult set = run({"config", "set", key, value});
      ASSERT_EQ(set.exit_code, 0) << key << ": " << set.err;
    }
  }
  fs::path dreams_md() const { return data_dir() / "ai" / "memory" / "DREAMS.md"; }
};

TEST_F(Dreaming, TheMemorySubcommandSweepsShowsTheStatusAndPromotes) {
  const RunResult refused = run({"memory", "dream"});
  EXPECT_NE(refused.exit_code, 0);
  EXPECT_NE(refused.err.find("梦境扫掠未启用（memory.dreaming.enabled=false）"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(dreams_md()));

  const RunResult swept = run({"memory", "dream", "--force"});
  ASSERT_EQ(swept.exit_code, 0) << swept.err;
  EXPECT_EQ(swept.out, "梦境扫掠完成: Light=0 REM=0 Deep=0 staged=0 transcripts=0\n");
  const std::string report = read_all(dreams_md());
  EXPECT_TRUE(report.starts_with("# DREAMS.md\n\n_梦境扫掠 @ ")) << report;
  EXPECT_TRUE(report.ends_with("## Deep\n\n_（本轮无晋升）_\n")) << report;

  const RunResult status = run({"memory", "status"});
  ASSERT_EQ(status.exit_code, 0) << status.err;
  EXPECT_TRUE(status.out.starts_with("梦境扫掠: 关闭\n频率: 0 3 * * *\n门槛: min_recall=2 · deep_score≥0.55\n上次: "))
      << status.out;
  EXPECT_NE(status.out.find("\n结果: light=0 rem=0 deep=0 staged=0 | Deep 过滤：clusters=0 "), std::string::npos)
      << status.out;
  EXPECT_NE(status.out.find("\n待确认 staging: 0\nDREAMS.md: " + dreams_md().string() + "\n"), std::string::npos)
      << status.out;

  const RunResult promoted = run({"memory", "promote"});
  ASSERT_EQ(promoted.exit_code, 0) << promoted.err;
  EXPECT_EQ(promoted.out, "已晋升 0 条 staging 条目\n");
}

TEST_F(Dreaming, TheServersRoutesSweepAndShowTheStatus) {
  const std::string bind = "127.0.0.1:" + std::to_string(free_loopback_port());
  const std::string base = "http://" + bind;
  ASSERT_NO_FATAL_FAILURE(start({"--bind", bind, "--admin-token", kDreamingAdminToken}, base));
  const http::Headers auth = {{"X-Auth", kDreamingAdminToken}};
  for (double score : {0.9, 0.8}) {
    const json row = {{"agent_id", "assistant"}, {"summary", "staged by hand"}, {"detail", "d"}, {"score", score}};
    const auto staged = post_json(base + "/api/memory/dreaming/staging", row.dump(), auth);
    ASSERT_TRUE(staged);
    ASSERT_EQ(staged->status, 200) << staged->body;
  }

  const auto before = get(base + "/api/memory/dreaming/status", auth);
  ASSERT_TRUE(before);
  ASSERT_EQ(before->status, 200) << before->body;
  const std::string status = body(before)["status"];
  EXPECT_TRUE(status.starts_with("梦境扫掠: 关闭\n频率: 0 3 * * *\n")) << status;
  EXPECT_NE(status.find("\n上次: \n结果: \n待确认 staging: 2\n"), std::string::npos) << status;

  const auto swept = post_json(base + "/api/memory/dreaming/sweep", "", auth);
  ASSERT_TRUE(swept);
  ASSERT_EQ(swept->status, 200) << swept->body;
  EXPECT_EQ(body(swept), json({{"ok", true}, {"light_count", 0}, {"rem_themes", 0}, {"deep_promoted", 0}, {"staged", 0}}));
  EXPECT_TRUE(fs::exists(dreams_md()));

  const auto after = get(base + "/api/memory/dreaming/status", auth);
  ASSERT_TRUE(after);
  const std::string swept_status = body(after)["status"];
  EXPECT_NE(swept_status.find("\n结果: light=0 rem=0 deep=0 staged=0 | "), std::string::npos) << swept_status;
  EXPECT_EQ(swept_status.find("\n上次: \n"), std::string::npos) << swept_status;

  // The command line promotes the rows the server staged.
  const RunResult promoted = run({"memory", "promote"});
  ASSERT_EQ(promoted.exit_code, 0) << promoted.err;
  EXPECT_EQ(promoted.out, "已晋升 2 条 staging 条目\n");
  const auto pending = post_json(base + "/api/memory/dreaming/staging/pending", R"({"limit":10})", auth);
  ASSERT_TRUE(pending);
  EXPECT_EQ(body(pending)["entries"], json::array());

  const auto refused = post_json(base + "/api/memory/dreaming/sweep", "", {{"X-Auth", "wrong"}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
}

// With dreaming switched on, the scheduler's first cycle finds a store that never swept, so the
// background sweep runs once and logs its outcome.
TEST_F(Dreaming, TheSchedulerStartsTheDueSweepInTheBackground) {
  for (const char* key : {"enabled", "memory.dreaming.enabled"}) {
    const RunResult set = run({"config", "set", key, "true"});
    ASSERT_EQ(set.exit_code, 0) << key << ": " << set.err;
  }
  const std::string bind = "127.0.0.1:" + std::to_string(free_loopback_port());
  ASSERT_NO_FATAL_FAILURE(start({"--bind", bind}, "http://" + bind));
  const std::string line = "[ai.memory] 梦境扫掠完成：Light 0 · REM 0 主题 · Deep 晋升 0 · staging 0 · Deep 过滤：";
  const fs::path log = data_dir() / "logs" / "zelt-agent.log";
  EXPECT_TRUE(eventually([&] { return read_all(log).find(line) != std::string::npos; })) << read_all(log);
  EXPECT_TRUE(fs::exists(dreams_md()));
  const RunResult status = run({"memory", "status"});
  EXPECT_TRUE(status.out.starts_with("梦境扫掠: 启用\n")) << status.out;
  EXPECT_EQ(status.out.find("\n上次: \n"), std::string::npos) << status.out;
}

}  // namespace
}  // namespace zelt::testing
