// The browser tool through the real zelt-agent binary, the helper beside it and chromium: a page
// the allow-list admits opens; loopback, the metadata address and the agent's own server (a real
// `serve` in the same data directory) are refused with the web tools' texts. The browser maps
// "pages.test" to loopback and every other name but 127.0.0.1 to nothing, so nothing leaves this
// machine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using http::testing::text_reply;
using http::testing::tool_reply;
using nlohmann::json;
using ::testing::HasSubstr;

std::string internal_refusal(const std::string& detail) {
  return "目标为内网/本机地址（" + detail +
         "），已阻止——仅允许公网地址。确需访问内网请将域名加入 web_search.fetch_ssrf_allowlist 白名单。";
}

class BrowserTool : public Serve {
 protected:
  void SetUp() override {
    if (!fs::exists(agent_binary().parent_path() / "scripts" / "node_modules" / "playwright-core") ||
        !fs::exists("/usr/bin/chromium"))
      GTEST_SKIP() << "chromium or the browser helper's library (bash scripts/setup) is missing";
    extra_env_ = {{"http_proxy", ""}, {"https_proxy", ""}, {"all_proxy", ""}, {"HTTP_PROXY", ""},
                  {"HTTPS_PROXY", ""}, {"ALL_PROXY", ""}, {"no_proxy", "127.0.0.1"}};
    ASSERT_EQ(run({"config", "init"}).exit_code, 0);
    configure_scripted_model(data_dir(), model.url("/v1"), "zh", [](json& config) {
      config["task"]["non_shell_container"] = "off";
      config["web_search"]["fetch_ssrf_allowlist"] = json::array({"pages.test", "localhost"});
    });
  }
  std::string tool_result(std::size_t request) const {
    return json::parse(model.requests().at(request).body).at("messages").back().at("content");
  }

  ScriptedHttpServer model;
  ScriptedHttpServer site;
  TempDir project;
};

TEST_F(BrowserTool, AnAllowListedPageOpensAndInternalAddressesAndTheOwnServerAreRefused) {
  const std::uint16_t port = free_loopback_port();
  const std::string bind = "127.0.0.1:" + std::to_string(port);
  ASSERT_NO_FATAL_FAILURE(start({"--bind", bind}, "http://" + bind));

  const std::string page = "http://pages.test:" + std::to_string(site.port()) + "/page";
  site.push(ScriptedResponse::text(
      200, "<html><head><title>公开页</title><link rel=\"icon\" href=\"data:,\"></head><body><p>公开正文</p></body></html>",
      "text/html; charset=utf-8"));
  const std::vector<std::string> urls = {page, site.url("/loopback"), "http://169.254.169.254/latest/meta-data/",
                                         "http://" + bind + "/api/vault/value",
                                         "http://localhost:" + std::to_string(port) + "/api/vault"};
  for (std::size_t i = 0; i < urls.size(); ++i)
    model.push(tool_reply("call_" + std::to_string(i), "browser_session",
                          json{{"sub_action", "open"}, {"url", urls[i]}}.dump()));
  model.push(text_reply("看过了"));

  auto env = loopback_model_environment(data_dir());
  for (const auto& [name, value] : extra_env_) env[name] = value;
  env["ZELT_BROWSER_HOST_RULES"] = "MAP pages.test 127.0.0.1, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1";
  RunResult r = run_program(agent_binary(), {"ai", "-y", "-m", "open the pages"}, env, project.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(model.requests().size(), urls.size() + 1);

  EXPECT_THAT(tool_result(1), HasSubstr("🌐 公开页（" + page + "）"));
  EXPECT_THAT(tool_result(1), HasSubstr("公开正文"));
  EXPECT_THAT(tool_result(2), HasSubstr(internal_refusal("127.0.0.1")));
  EXPECT_THAT(tool_result(3), HasSubstr(internal_refusal("169.254.169.254")));
  EXPECT_THAT(tool_result(4), HasSubstr(internal_refusal("127.0.0.1")));
  EXPECT_THAT(tool_result(5), HasSubstr(internal_refusal("localhost:" + std::to_string(port) + " 为本程序自身的服务")));
  // Only the allow-listed page was asked for.
  EXPECT_EQ(site.requests().size(), 1u);
  EXPECT_EQ(interrupt().first, 0);
}

}  // namespace
}  // namespace zelt::testing
