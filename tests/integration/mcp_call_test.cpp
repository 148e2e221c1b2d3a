// The MCP client through the real zelt-agent binary: the reference "everything" server, installed
// from the tests' lock file (scripts/setup-mcp-peers.sh), is configured in config.json; the
// scripted model's mcp_call of its echo tool reaches it over standard streams, both in a one-shot
// run and in the line chat, where /mcp then shows the connected server with its tools. The
// configuration is an installation's default otherwise (the container policy "auto" with the
// docker sandbox on and the local shell), which lets the call run on the host.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/source_root.hpp"
#include "tests/integration/harness.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedHttpServer;
using http::testing::text_reply;
using http::testing::tool_reply;
using nlohmann::json;
using ::testing::HasSubstr;

class McpCallRoad : public AgentTest {
 protected:
  void SetUp() override {
    const fs::path everything =
        source_root() / "tests/fixtures/mcp_peers/node_modules/@modelcontextprotocol/server-everything/dist/index.js";
    ASSERT_TRUE(fs::exists(everything)) << "the MCP peer packages are missing: run scripts/setup-mcp-peers.sh";
    ASSERT_EQ(agent({"config", "init"}).exit_code, 0);
    configure_scripted_model(data_dir(), model_.url("/v1"), "zh", [&](json& config) {
      config["task"]["mcp"] = json{{"enabled", true},
                                   {"auto_start", false},
                                   {"servers", json::array({json{{"name", "everything"},
                                                                 {"command", "node"},
                                                                 {"args", json::array({everything.string(), "stdio"})}}})}};
    });
    model_.push(tool_reply("call_echo", "mcp_call",
                           json{{"server", "everything"}, {"tool", "echo"}, {"arguments", {{"message", "来自模型的话"}}}}
                               .dump()));
    model_.push(text_reply("回显好了"));
  }
  std::string echo_result() const {
    return tool_result_in(json::parse(model_.requests().at(1).body), "call_echo");
  }

  ScriptedHttpServer model_;
  TempDir project_;
};

TEST_F(McpCallRoad, AOneShotRunCallsTheServersTool) {
  const RunResult run = run_program(agent_binary(), {"ai", "-y", "-m", "回显一句话"},
                                    loopback_model_environment(data_dir()), project_.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(model_.requests().size(), 2u);
  EXPECT_THAT(echo_result(), HasSubstr("Echo: 来自模型的话"));
}

TEST_F(McpCallRoad, TheLineChatCallsItAndSlashMcpShowsTheConnection) {
  const RunResult run = run_program_with_input(agent_binary(), {"ai", "-y"}, loopback_model_environment(data_dir()),
                                               project_.path(), "回显一句话\n/mcp\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(model_.requests().size(), 2u);
  EXPECT_THAT(echo_result(), HasSubstr("Echo: 来自模型的话"));
  EXPECT_THAT(run.out, HasSubstr("## everything ✅ 已连接 · "));
  EXPECT_THAT(run.out, ::testing::ContainsRegex("## everything ✅ 已连接 · [0-9]+ 工具 · stdio `node"));
  EXPECT_THAT(run.out, HasSubstr("  - echo Echoes back the input string"));
}

}  // namespace
}  // namespace zelt::testing
