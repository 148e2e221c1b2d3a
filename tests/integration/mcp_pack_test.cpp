// An MCP pack through the real zelt-agent binary: a pack file in the data directory's
// ai/mcp-packs folder names the reference "everything" server (scripts/setup-mcp-peers.sh),
// started by the test over streamable HTTP on a free loopback port; the configuration names no
// server. The scripted model's mcp_call of its echo tool reaches it in a one-shot run, and in the
// line chat /mcp then shows the remote connection.
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/http_client.hpp"
#include "base/http/testing/closed_port.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/process.hpp"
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

class McpPackRoad : public AgentTest {
 protected:
  void SetUp() override {
    const fs::path everything =
        source_root() / "tests/fixtures/mcp_peers/node_modules/@modelcontextprotocol/server-everything/dist/index.js";
    ASSERT_TRUE(fs::exists(everything)) << "the MCP peer packages are missing: run scripts/setup-mcp-peers.sh";
    port_ = http::testing::free_loopback_port();
    base::ProcessCommand command = base::hidden_command("node");
    command.arg(everything.string()).arg("streamableHttp");
    command.env("PORT", std::to_string(port_));
    command.stdout_mode = base::Stdio::null();
    command.stderr_mode = base::Stdio::null();
    auto started = base::Process::start(command);
    ASSERT_TRUE(started);
    peer_.emplace(std::move(*started));
    // Ready once it answers (node takes a moment to load the package).
    http::HttpClient probe;
    http::HttpRequest ping;
    ping.url = url();
    bool ready = false;
    for (int i = 0; i < 400 && !ready; ++i) {
      ready = probe.send(ping).has_value();
      if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(ready);

    ASSERT_EQ(agent({"config", "init"}).exit_code, 0);
    configure_scripted_model(data_dir(), model_.url("/v1"), "zh", [&](json& config) {
      config["task"]["non_shell_container"] = "off";
      config["task"]["mcp"] = json{{"enabled", true}, {"auto_start", false}, {"servers", json::array()}};
    });
    write_file(data_dir() / "ai/mcp-packs/everything.yaml",
               fmt::format("title: the reference server\nservers:\n  - name: everything\n    url: {}\n", url()));
    model_.push(tool_reply("call_echo", "mcp_call",
                           json{{"server", "everything"}, {"tool", "echo"}, {"arguments", {{"message", "来自包的话"}}}}
                               .dump()));
    model_.push(text_reply("回显好了"));
  }
  void TearDown() override {
    if (!peer_) return;
    (void)peer_->kill();
    (void)peer_->wait();
  }
  std::string url() const { return fmt::format("http://127.0.0.1:{}/mcp", port_); }
  std::string echo_result() const { return tool_result_in(json::parse(model_.requests().at(1).body), "call_echo"); }

  std::uint16_t port_ = 0;
  std::optional<base::Process> peer_;
  ScriptedHttpServer model_;
  TempDir project_;
};

TEST_F(McpPackRoad, AOneShotRunCallsThePacksRemoteServer) {
  const RunResult run = run_program(agent_binary(), {"ai", "-y", "-m", "回显一句话"},
                                    loopback_model_environment(data_dir()), project_.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(model_.requests().size(), 2u);
  EXPECT_THAT(echo_result(), HasSubstr("Echo: 来自包的话"));
}

TEST_F(McpPackRoad, TheLineChatShowsTheRemoteConnection) {
  const RunResult run = run_program_with_input(agent_binary(), {"ai", "-y"}, loopback_model_environment(data_dir()),
                                               project_.path(), "回显一句话\n/mcp\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(echo_result(), HasSubstr("Echo: 来自包的话"));
  EXPECT_THAT(run.out, HasSubstr(fmt::format("HTTP `{}`", url())));
  EXPECT_THAT(run.out, ::testing::ContainsRegex("## everything ✅ 已连接 · [0-9]+ 工具 · HTTP `[^`]+` · http"));
}

}  // namespace
}  // namespace zelt::testing
