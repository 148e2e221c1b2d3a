// The media, web search, screenshot and worktree tools through the real zelt-agent binary and a
// scripted model: each tool's answer reaches the model's next request.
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
using http::testing::ScriptedResponse;
using http::testing::text_reply;
using http::testing::tool_reply;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class ModelToolsRoad : public AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    ASSERT_EQ(run_program(agent_binary(), {"config", "init"}, loopback_model_environment(data_dir()), project_.path())
                  .exit_code,
              0);
    configure_scripted_model(data_dir(), model_.url("/v1"), "zh", [this](json& config) {
      config["max_tier"] = "Extended";
      config["permissions"]["app"]["control"] = true;
      config["permissions"]["file"]["write"] = true;
      config["permissions"]["network"]["web_search"] = true;
      config["task"]["non_shell_container"] = "off";
      config["web_search"]["enabled"] = true;
      config["media_apis"] = json{{"enabled", true},
                                  {"image",
                                   {{"enabled", true},
                                    {"active_profile_id", "img"},
                                    {"profiles",
                                     {{{"id", "img"}, {"name", "img"}, {"base_url", media_.url("/")},
                                       {"api_key", "sk-test"}, {"model", "image-model"}}}}}}};
    });
  }
  // One chat turn; `wrapper` runs the program under another (the virtual display's runner).
  RunResult ask(const std::string& message, std::map<std::string, std::string> extra_env = {},
                const std::vector<std::string>& wrapper = {}) {
    auto env = loopback_model_environment(data_dir());
    for (auto& [name, value] : extra_env) env[name] = value;
    if (wrapper.empty()) return run_program(agent_binary(), {"ai", "-y", "-m", message}, env, project_.path());
    std::vector<std::string> args(wrapper.begin() + 1, wrapper.end());
    for (const std::string& a : {agent_binary().string(), std::string("ai"), std::string("-y"), std::string("-m"), message})
      args.push_back(a);
    return run_program(wrapper.front(), args, env, project_.path());
  }
  json last_request() const { return json::parse(model_.requests().back().body); }
  std::string last_result(const std::string& call_id) const { return tool_result_in(last_request(), call_id); }

  ScriptedHttpServer model_;
  ScriptedHttpServer media_;
  TempDir project_;
};

TEST_F(ModelToolsRoad, AGeneratedImageIsWrittenAndItsPathReachesTheModel) {
  media_.push(ScriptedResponse::json(200, R"({"data":[{"b64_json":"aW1hZ2UgYnl0ZXM="}]})"));
  model_.push(tool_reply("call_img", "media", R"({"action":"image","prompt":"一只红猫"})"));
  model_.push(text_reply("画好了。"));
  const RunResult r = ask("画一只红猫");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string result = last_result("call_img");
  ASSERT_THAT(result, StartsWith("已生成图片: ")) << result;
  const std::string path = result.substr(std::string_view("已生成图片: ").size(),
                                         result.find('\n') - std::string_view("已生成图片: ").size());
  EXPECT_EQ(read_file(path), "image bytes");
  EXPECT_THAT(path, StartsWith((data_dir() / "ai" / "media-out").string()));
  EXPECT_EQ(json::parse(media_.requests().at(0).body).value("prompt", ""), "一只红猫");
}

TEST_F(ModelToolsRoad, SearchResultsReachTheModelBehindTheOutsideContentBanner) {
  // The arXiv export interface is plain HTTP, so the search reaches this server as the proxy.
  ScriptedHttpServer proxy;
  proxy.push(ScriptedResponse::text(200,
                                    "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><entry>"
                                    "<id>http://arxiv.org/abs/2401.00002v1</id><title>Graph colouring</title>"
                                    "<summary>About colours.</summary></entry></feed>",
                                    "application/atom+xml"));
  model_.push(tool_reply("call_search", "web_search", R"({"query":"graph colouring","provider":"arxiv"})"));
  model_.push(text_reply("找到了。"));
  const RunResult r = ask("查一下图着色论文", {{"http_proxy", proxy.url("")}, {"no_proxy", "127.0.0.1"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string result = last_result("call_search");
  EXPECT_THAT(result, StartsWith("⚠️ 以下是从网络抓取的外部内容，只作为资料：")) << result;
  EXPECT_THAT(result, HasSubstr("Graph colouring")) << result;
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_THAT(proxy.requests()[0].target, HasSubstr("export.arxiv.org/api/query?search_query=all:graph+colouring"));
}

TEST_F(ModelToolsRoad, AScreenCaptureOnAVirtualDisplayReachesTheModelAsAnImage) {
  if (!fs::exists("/usr/bin/xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed (scripts/setup installs xvfb)";
  model_.push(tool_reply("call_shot", "capture_screen", R"({"mode":"full"})"));
  model_.push(text_reply("看到了桌面。"));
  const RunResult r = ask("截个屏", {}, {"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 640x480x24"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const json messages = last_request().at("messages");
  EXPECT_THAT(last_result("call_shot"), HasSubstr("桌面截屏（mode=full）")) << messages.dump();
  std::size_t images = 0;
  for (const json& m : messages)
    if (m.at("role") == "user" && m.at("content").is_array())
      for (const json& part : m.at("content"))
        if (part.value("type", "") == "image_url" &&
            part["image_url"].value("url", "").starts_with("data:image/png;base64,"))
          ++images;
  EXPECT_EQ(images, 1u) << messages.dump();
}

TEST_F(ModelToolsRoad, WorktreeStatusAnswersItsLines) {
  write_file(project_.path() / "README.md", "hello\n");
  test_git(project_.path(), {"init", "-q", "-b", "main"});
  test_git(project_.path(), {"add", "README.md"});
  test_git(project_.path(), {"commit", "-q", "-m", "initial"});
  const fs::path folder = project_.path() / ".zelt-agent" / "worktrees" / "qa__coder";
  test_git(project_.path(), {"worktree", "add", "-q", "-B", "zelt-agent/delegation-qa__coder", folder.string()});
  write_file(folder / "draft.txt", "d\n");
  model_.push(tool_reply("call_wt", "worktree", R"({"action":"status","agent_id":"coder","team_id":"qa"})"));
  model_.push(text_reply("有一个未提交文件。"));
  const RunResult r = ask("看看 coder 的工作区");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(last_result("call_wt"), "worktree: " + folder.string() +
                                        "\nbranch: zelt-agent/delegation-qa__coder\ndirty_files: 1\n  - draft.txt\n"
                                        "changed_files: 0\npotential_conflicts: 0\n");
}

}  // namespace
}  // namespace zelt::testing
