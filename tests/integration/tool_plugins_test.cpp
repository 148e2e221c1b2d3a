// A tool plugin through the real zelt-agent binary: the line chat installs the market's built-in
// example and reloads ("/tools install echo-demo"), a one-shot run then offers it to the scripted
// model, whose call of echo_demo runs the plugin's command with the argument quoted, and the
// market listing marks the plugin installed.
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

class ToolPluginRoad : public AgentTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(agent({"config", "init"}).exit_code, 0);
    configure_scripted_model(data_dir(), model_.url("/v1"), "zh", [](json& config) {
      config["permissions"]["system"]["shell"] = true;
      // The plugin's command runs on this machine, not in a container the test machine lacks.
      config["task"]["terminal"]["os_sandbox"] = "off";
    });
  }
  RunResult chat(const std::string& lines) {
    return run_program_with_input(agent_binary(), {"ai"}, loopback_model_environment(data_dir()), project_.path(), lines);
  }

  ScriptedHttpServer model_;
  TempDir project_;
};

TEST_F(ToolPluginRoad, InstalledFromTheMarketTheModelCallsIt) {
  const fs::path folder = data_dir() / "ai" / "plugins" / "tools" / "echo-demo";
  const RunResult installed = chat("/tools install echo-demo\n");
  ASSERT_EQ(installed.exit_code, 0) << installed.err;
  EXPECT_THAT(installed.out, HasSubstr("已安装 `echo-demo` → " + folder.string() + "。执行 /tools reload。\n已加载 1 个工具插件。"));
  ASSERT_TRUE(fs::exists(folder / "plugin.toml"));

  model_.push(tool_reply("call_echo", "echo_demo", json{{"text", "hi"}}.dump()));
  model_.push(text_reply("回显好了"));
  const RunResult run = run_program(agent_binary(), {"ai", "-y", "-m", "用插件回显 hi"},
                                    loopback_model_environment(data_dir()), project_.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(model_.requests().size(), 2u);
  const json first = json::parse(model_.requests().at(0).body);
  bool offered = false;
  for (const auto& tool : first.at("tools")) offered = offered || tool.at("function").at("name") == "echo_demo";
  EXPECT_TRUE(offered) << "the plugin's tool is offered to the model";
  const std::string result = tool_result_in(json::parse(model_.requests().at(1).body), "call_echo");
  // "echo {{text}}" with the argument quoted: the shell prints the word alone.
  EXPECT_THAT(result, HasSubstr("exit=0\nstdout:\nhi\n")) << result;
  EXPECT_THAT(run.out, HasSubstr("回显好了"));

  const RunResult listed = chat("/tools market\n");
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_THAT(listed.out, HasSubstr("✅ `echo-demo` — Echo a message (example ToolPlugin) (1.0.0)\n    /tools install echo-demo"));
  // A second install finds it and writes nothing.
  const RunResult again = chat("/tools install echo_demo\n");
  EXPECT_THAT(again.out, HasSubstr("插件 `echo-demo` 已存在于 " + folder.string() + "（可用 /tools reload）\n已加载 1 个工具插件。"));
}

}  // namespace
}  // namespace zelt::testing
