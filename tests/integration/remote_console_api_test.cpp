// The console's API on the remote listener through the real `zelt-agent serve`: with an
// `admin_password`, the login gives a session token that opens the configuration (masked), a
// request without it is refused, a peer that keeps guessing waits, and a web chat started and
// polled on the listener ends with the scripted model's reply; the main server answers the
// installed versions without an install layout.
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;

class RemoteConsoleApi : public Serve {
 protected:
  void SetUp() override {
    Serve::SetUp();
    const json profiles = json::array({{{"id", "up"}, {"name", "Upstream"}, {"base_url", upstream_.url("/v1")}, {"context_window_tokens", kScriptedModelWindowTokens},
                                        {"api_key", "sk-console-test"}, {"model", "m-1"}, {"enabled", true},
                                        {"priority", 0}}});
    main_ = "http://127.0.0.1:" + std::to_string(free_loopback_port());
    remote_ = "http://127.0.0.1:" + std::to_string(free_loopback_port());
    const std::vector<std::pair<std::string, std::string>> settings = {
        {"enabled", "true"}, {"api_profiles", profiles.dump()}, {"active_api_id", "up"},
        {"task.intent_classifier.mode", "off"}, {"remote_enabled", "true"}, {"http_enabled", "true"},
        {"remote_port", remote_.substr(remote_.rfind(':') + 1)}, {"admin_password", "console-pw-1"}};
    for (const auto& [key, value] : settings) {
      const RunResult set = run({"config", "set", key, value});
      ASSERT_EQ(set.exit_code, 0) << key << ": " << set.err;
    }
    ASSERT_NO_FATAL_FAILURE(start({"--bind", main_.substr(7)}, main_));
    for (int i = 0; i < 200; ++i) {
      if (get(remote_ + "/api/agents/soul-default", {})) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    FAIL() << "the remote listener never answered on " << remote_;
  }

  http::testing::ScriptedHttpServer upstream_;
  std::string main_;
  std::string remote_;
};

TEST_F(RemoteConsoleApi, ALoggedInConsoleReadsTheConfigurationAndChats) {
  const auto refused = get(remote_ + "/api/config", {});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(refused->body, R"({"error":"未授权，请先登录","ok":false})");
  EXPECT_EQ(body(post_json(remote_ + "/api/auth", R"({"password":"wrong"})"))["ok"], false);

  const json login = body(post_json(remote_ + "/api/auth", R"({"password":"console-pw-1"})"));
  ASSERT_EQ(login["ok"], true) << login;
  const std::string token = login["token"];
  const http::Headers auth = {{"x-auth", token}};

  const auto config = get(remote_ + "/api/config", auth);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->status, 200) << config->body;
  EXPECT_EQ(config->body.find("sk-console-test"), std::string::npos) << "the key is masked";
  EXPECT_EQ(config->body.find("console-pw-1"), std::string::npos) << "the password is masked";
  EXPECT_TRUE(body(config).is_object()) << config->body;

  upstream_.push(http::testing::text_reply("hello from the console"));
  const json started = body(post_json(remote_ + "/api/chat/web", R"({"message":"hi there"})", auth));
  ASSERT_EQ(started["status"], "pending") << started;
  const std::string job = started["job_id"];
  json polled;
  for (int i = 0; i < 400; ++i) {
    polled = body(get(remote_ + "/api/chat/job?id=" + job, auth));
    if (polled["status"] == "done" || polled["status"] == "error") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(polled["status"], "done") << polled;
  EXPECT_NE(polled["reply"].get<std::string>().find("hello from the console"), std::string::npos) << polled;
  EXPECT_EQ(body(get(remote_ + "/api/chat/job?id=nosuchjob", auth)),
            (json{{"error", "job 不存在或已过期"}, {"status", "error"}}));
}

// The listener's login is throttled like the main server's: a peer that keeps guessing waits, even
// with the right password.
TEST_F(RemoteConsoleApi, RepeatedWrongLoginsMakeThePeerWait) {
  json answer;
  for (int attempt = 0; attempt < 8; ++attempt) {
    answer = body(post_json(remote_ + "/api/auth", R"({"password":"guess"})"));
    if (answer["error"].is_string() && answer["error"].get<std::string>().starts_with("登录失败次数过多")) break;
  }
  EXPECT_EQ(answer["ok"], false);
  EXPECT_TRUE(answer["error"].get<std::string>().starts_with("登录失败次数过多")) << answer;
  const json right = body(post_json(remote_ + "/api/auth", R"({"password":"console-pw-1"})"));
  EXPECT_EQ(right["ok"], false) << right;
  EXPECT_FALSE(right.contains("token")) << right;
}

TEST_F(RemoteConsoleApi, TheMainServerListsNoVersionsWithoutAnInstallLayout) {
  const auto versions = get(main_ + "/api/update/versions", {});
  ASSERT_TRUE(versions);
  EXPECT_EQ(versions->status, 200) << versions->body;
  EXPECT_EQ(versions->body, R"({"current":"","ok":true,"versions":[]})");
}

}  // namespace
}  // namespace zelt::testing
