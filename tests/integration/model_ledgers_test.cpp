// What a model call leaves in the data folder and how a project steers it, through the real
// zelt-agent binary against scripted OpenAI-compatible servers on loopback: the plan ledger after
// one question, and the project's model overrides choosing the server or, when unreadable, logged
// and passed over.
#include <fstream>
#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/harness.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedHttpServer;
using http::testing::text_reply;
using nlohmann::json;
using ::testing::HasSubstr;

class ModelLedgers : public AgentTest {
 protected:
  void SetUp() override { ASSERT_EQ(agent({"config", "init"}).exit_code, 0); }

  void configure(const std::function<void(json&)>& change = {}) {
    configure_scripted_model(data_dir(), first.url("/v1"), "zh", change);
  }
  RunResult ask() {
    return run_program(agent_binary(), {"ai", "-y", "-m", "hi"}, loopback_model_environment(data_dir()),
                       project.path());
  }
  json read_json(const fs::path& path) const { return json::parse(read_file(path)); }

  ScriptedHttpServer first;
  ScriptedHttpServer second;
  TempDir project;
};

TEST_F(ModelLedgers, OneQuestionIsCountedInThePlanLedger) {
  std::string profile_id;
  configure([&](json& config) {
    json& profile = config.at("api_profiles").at(0);
    profile["plan"] = {{"enabled", true}, {"limit_tokens", 100000}, {"window_hours", 5}};
    profile_id = profile.at("id");
  });
  first.push(text_reply("你好"));
  const RunResult r = ask();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(first.requests().size(), 1u);

  ASSERT_TRUE(fs::exists(data_dir() / "ai" / "plan_ledger.json")) << r.err;
  const json plan = read_json(data_dir() / "ai" / "plan_ledger.json");
  EXPECT_EQ(plan.at("version"), 1);
  ASSERT_TRUE(plan.at("profiles").contains(profile_id)) << plan.dump();
  EXPECT_EQ(plan.at("profiles").at(profile_id).at("used_tokens"), 12) << plan.dump();
  ASSERT_EQ(plan.at("history").size(), 1u) << plan.dump();
  EXPECT_EQ(plan.at("history").at(0).at("profile_id"), profile_id) << plan.dump();

}

TEST_F(ModelLedgers, TheProjectsModelOverrideChoosesTheServerAndAnUnreadableOneIsPassedOver) {
  configure([&](json& config) {
    json other = config.at("api_profiles").at(0);
    other["id"] = "second";
    other["name"] = "second";
    other["base_url"] = second.url("/v1");
    config["api_profiles"].push_back(other);
    config["task"]["model_routing"]["allow_project_overrides"] = true;
  });
  const fs::path overrides = project.path() / ".zelt-agent" / "models.json";
  write_file(overrides, R"({"agents": {"assistant": "second"}})");
  second.push(text_reply("从第二个来"));
  RunResult r = ask();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(second.requests().size(), 1u);
  EXPECT_TRUE(first.requests().empty());

  write_file(overrides, R"({"agents": {"assistant": "second"}} {"roles": {}})");
  first.push(text_reply("从第一个来"));
  r = ask();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(first.requests().size(), 1u);
  EXPECT_EQ(second.requests().size(), 1u);
  const std::string logged = read_file(data_dir() / "logs" / "zelt-agent.log") + r.err;
  EXPECT_THAT(logged, HasSubstr("项目模型覆盖解析失败（按无覆盖处理）" + overrides.string() + ": trailing characters"));
}

}  // namespace
}  // namespace zelt::testing
