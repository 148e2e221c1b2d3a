// The agent changing its own settings through the real zelt-agent binary: the scripted model calls
// `self_config`, `apply_config_plan` and `rollback_config` under `ai -y -m`, and the global
// config.json is read after each run.
#include <algorithm>
#include <map>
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
using http::testing::tool_reply;
using nlohmann::json;
using ::testing::HasSubstr;

class SelfConfigTool : public AgentTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(run({"config", "init"}).exit_code, 0);
    configure_scripted_model(data_dir(), server.url("/v1"), "zh", [](json& config) {
      config["self_config_authorized"] = true;
      config["memory"]["keep_recent_turns"] = 10;
    });
  }

  fs::path config_path() const { return data_dir() / "ai" / "config.json"; }
  json stored() const { return json::parse(read_file(config_path())); }
  RunResult run(const std::vector<std::string>& args) {
    return run_program(agent_binary(), args, loopback_model_environment(data_dir()), project_.path());
  }
  // One run in which the model calls `tool` with `arguments` and then answers; the tool's answer
  // as the next request carries it.
  std::string call_tool(const std::string& tool, const json& arguments) {
    const auto before = server.requests().size();
    server.push(tool_reply("call_sc", tool, arguments.dump()));
    server.push(text_reply("好"));
    RunResult r = run({"ai", "-y", "-m", "调整设置"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    if (server.requests().size() != before + 2) return "(no second request)";
    const json sent = json::parse(server.requests().at(before + 1).body);
    for (const json& m : sent.at("messages"))
      if (m.at("role") == "tool" && m.at("tool_call_id") == "call_sc") return m.at("content").get<std::string>();
    return "(no tool message)";
  }

  ScriptedHttpServer server;

 private:
  TempDir project_;
};

TEST_F(SelfConfigTool, UpdatePlanRollbackAndAuditReachTheFile) {
  const int top_k = stored()["memory"]["search_top_k"].get<int>();
  EXPECT_EQ(call_tool("self_config", {{"action", "update"}, {"path", "memory.keep_recent_turns"}, {"value", "6"}}),
            "✅ 已修改 memory.keep_recent_turns\n   旧值: 10\n   新值: 6");
  json file = stored();
  EXPECT_EQ(file["memory"]["keep_recent_turns"], json(6));
  ASSERT_EQ(file["self_config_audit_log"].size(), 1u);
  EXPECT_EQ(file["self_config_audit_log"][0]["old_value"], "10");

  const std::string applied = call_tool(
      "apply_config_plan", {{"summary", "收紧记忆"},
                            {"changes", json::array({{{"path", "memory.keep_recent_turns"}, {"value", 4}},
                                                     {{"path", "memory.search_top_k"}, {"value", top_k + 3}}})}});
  EXPECT_THAT(applied, HasSubstr("✅ 已应用配置计划：收紧记忆（回滚 id "));
  file = stored();
  EXPECT_EQ(file["memory"]["keep_recent_turns"], json(4));
  EXPECT_EQ(file["memory"]["search_top_k"], json(top_k + 3));
  ASSERT_EQ(file["self_config_rollbacks"].size(), 1u);

  EXPECT_THAT(call_tool("rollback_config", json::object()), HasSubstr("✅ 已回滚配置计划 "));
  file = stored();
  EXPECT_EQ(file["memory"]["keep_recent_turns"], json(6));
  EXPECT_EQ(file["memory"]["search_top_k"], json(top_k));
  EXPECT_TRUE(file["self_config_rollbacks"].empty());
  EXPECT_EQ(file["self_config_audit_log"].size(), 5u);

  const std::string audit = call_tool("self_config", {{"action", "audit"}});
  EXPECT_EQ(std::count(audit.begin(), audit.end(), '\n'), 4) << audit;
  EXPECT_THAT(audit, HasSubstr(" | memory.keep_recent_turns | 10 -> 6"));
}

TEST_F(SelfConfigTool, RefusalsReachTheModelAndWriteNothing) {
  EXPECT_THAT(call_tool("self_config", {{"action", "update"}, {"path", "api_key"}, {"value", "sk-x"}}),
              HasSubstr("路径 'api_key' 不在允许修改的白名单内"));
  const std::string shown = call_tool("self_config", {{"action", "get"}});
  // The whole form is long and comes back spilled (head and tail); the stored key is in neither.
  EXPECT_THAT(shown, HasSubstr("\"active_api_id\": \"primary\""));
  EXPECT_EQ(shown.find("sk-test"), std::string::npos);

  configure_scripted_model(data_dir(), server.url("/v1"), "zh",
                           [](json& config) { config["self_config_authorized"] = false; });
  const std::string before = read_file(config_path());
  EXPECT_THAT(call_tool("self_config", {{"action", "update"}, {"path", "memory.keep_recent_turns"}, {"value", 6}}),
              HasSubstr("自配置未授权。请在设置 → 权限中开启「允许 AI 修改自身配置」。"));
  EXPECT_EQ(read_file(config_path()), before);
}

}  // namespace
}  // namespace zelt::testing
