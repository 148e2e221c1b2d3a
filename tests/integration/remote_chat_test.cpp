// The remote HTTP listener through the real `zelt-agent serve`: with the remote channels on and
// their own port, POST /chat answers from the scripted model and a second message continues the
// conversation of the same peer; with an API token, a request without it is refused.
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

class RemoteChat : public Serve {
 protected:
  // Configures the scripted model and the listener on a port of its own, then starts `serve`.
  void start_with(const std::vector<std::pair<std::string, std::string>>& extra) {
    const json profiles = json::array({{{"id", "up"}, {"name", "Upstream"}, {"base_url", upstream.url("/v1")},
                                        {"api_key", "sk-test"}, {"model", "m-1"}, {"enabled", true}, {"priority", 0}}});
    remote_ = "http://127.0.0.1:" + std::to_string(free_port());
    std::vector<std::pair<std::string, std::string>> settings = {
        {"enabled", "true"}, {"api_profiles", profiles.dump()}, {"active_api_id", "up"},
        {"task.intent_classifier.mode", "off"}, {"remote_enabled", "true"}, {"http_enabled", "true"},
        {"remote_port", remote_.substr(remote_.rfind(':') + 1)}};
    settings.insert(settings.end(), extra.begin(), extra.end());
    for (const auto& [key, value] : settings) {
      const RunResult set = run({"config", "set", key, value});
      ASSERT_EQ(set.exit_code, 0) << key << ": " << set.err;
    }
    const std::string main = "http://127.0.0.1:" + std::to_string(free_port());
    ASSERT_NO_FATAL_FAILURE(start({"--bind", main.substr(7)}, main));
    // The listener starts beside the main server: wait until it takes connections.
    for (int i = 0; i < 200; ++i) {
      if (post_json(remote_ + "/chat", "{}")) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    FAIL() << "the remote listener never answered on " << remote_;
  }

  http::testing::ScriptedHttpServer upstream;
  std::string remote_;
};

// Without the headless worker of the chat channels each message waits its 15 s in the inbound
// queue before the session pool answers it, so this test takes about half a minute.
TEST_F(RemoteChat, ChatAnswersFromTheModelAndTheSecondMessageContinuesTheConversation) {
  ASSERT_NO_FATAL_FAILURE(start_with({}));
  upstream.push(http::testing::text_reply("hello over http"));
  auto reply = post_json(remote_ + "/chat", json{{"message", "hi, remember plum"}}.dump());
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200) << reply->body;
  EXPECT_NE(json::parse(reply->body).at("reply").get<std::string>().find("hello over http"), std::string::npos)
      << reply->body;

  upstream.push(http::testing::text_reply("it was plum"));
  reply = post_json(remote_ + "/chat", json{{"message", "which fruit?"}}.dump());
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200) << reply->body;
  EXPECT_NE(json::parse(reply->body).at("reply").get<std::string>().find("it was plum"), std::string::npos)
      << reply->body;
  const auto requests = upstream.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The second request carries the first exchange: one conversation for the peer.
  EXPECT_NE(requests[1].body.find("remember plum"), std::string::npos);
  EXPECT_NE(requests[1].body.find("hello over http"), std::string::npos);
}

TEST_F(RemoteChat, WithAnApiTokenARequestWithoutItIsRefused) {
  ASSERT_NO_FATAL_FAILURE(start_with({{"api_token", "remote-secret-1"}}));
  const auto reply = post_json(remote_ + "/chat", json{{"message", "hi"}}.dump());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 403) << reply->body;
  EXPECT_NE(reply->body.find("invalid token"), std::string::npos) << reply->body;
  EXPECT_TRUE(upstream.requests().empty());
}

}  // namespace
}  // namespace zelt::testing
