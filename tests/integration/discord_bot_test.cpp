// The Discord bot through the real `zelt-agent serve`, against a scripted loopback gateway, a
// loopback REST API and a scripted model: the bot identifies with its token, and a direct message
// "hello" is answered in its channel with the model's reply made plain text.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/discord_gateway/testing/scripted_gateway.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using discord_gateway::testing::GatewayFrame;
using http::testing::ScriptedResponse;
using nlohmann::json;

class DiscordBot : public Serve {
 protected:
  void SetUp() override {
    Serve::SetUp();
    rest_.answer_target("/messages", ScriptedResponse::json(200, R"({"id":"reply"})"));
    extra_env_["ZELT_DISCORD_GATEWAY_URL"] = gateway_.url();
    extra_env_["ZELT_DISCORD_API_BASE"] = rest_.url("");
  }
  void TearDown() override {
    if (server_) interrupt();
    Serve::TearDown();
  }
  std::string log_text() const { return read_all(data_dir() / "logs" / "zelt-agent.log"); }

  void configure() {
    const json profiles = json::array({{{"id", "up"}, {"name", "Upstream"}, {"base_url", upstream_.url("/v1")}, {"context_window_tokens", kScriptedModelWindowTokens},
                                        {"api_key", "sk-test"}, {"model", "gpt-4o-mini"}, {"enabled", true}, {"priority", 0}}});
    const std::vector<std::pair<std::string, std::string>> settings = {
        {"enabled", "true"}, {"api_profiles", profiles.dump()}, {"active_api_id", "up"},
        {"task.intent_classifier.mode", "off"}, {"discord_enabled", "true"}, {"discord_bot_token", "d1sc0rd.tok"},
        {"telegram_dm_pairing", "false"}};
    for (const auto& [key, value] : settings) {
      const RunResult set = run({"config", "set", key, value});
      ASSERT_EQ(set.exit_code, 0) << key << ": " << set.err;
    }
  }
  // The next text frame the bot sent that is no heartbeat, as JSON; null when none came.
  json next_bot_payload() {
    for (;;) {
      const auto frame = gateway_.next_frame(0, 60s);
      if (!frame || frame->kind == GatewayFrame::Kind::Closed) return nullptr;
      if (frame->kind != GatewayFrame::Kind::Text) continue;
      json payload = json::parse(frame->payload);
      if (payload["op"] != 1) return payload;
    }
  }
  std::vector<http::testing::RecordedRequest> replies() const {
    std::vector<http::testing::RecordedRequest> found;
    for (auto& request : rest_.requests())
      if (request.method == "POST") found.push_back(request);
    return found;
  }

  discord_gateway::testing::ScriptedGateway gateway_;
  http::testing::ScriptedHttpServer rest_;
  http::testing::ScriptedHttpServer upstream_;
};

TEST_F(DiscordBot, ADirectMessageIsAnsweredInItsChannel) {
  ASSERT_NO_FATAL_FAILURE(configure());
  upstream_.push(http::testing::text_reply("**hi** there"));
  const std::string main = "http://127.0.0.1:" + std::to_string(free_loopback_port());
  ASSERT_NO_FATAL_FAILURE(start({"--bind", main.substr(7)}, main));

  ASSERT_TRUE(gateway_.wait_connections(1, 60s)) << log_text();
  EXPECT_EQ(gateway_.handshake_target(0), "/?v=10&encoding=json");
  gateway_.send_text(0, R"({"op":10,"d":{"heartbeat_interval":45000}})");
  const json identify = next_bot_payload();
  ASSERT_EQ(identify["op"], 2) << identify.dump();
  EXPECT_EQ(identify["d"]["token"], "Bot d1sc0rd.tok");
  EXPECT_EQ(identify["d"]["intents"], 37377);

  gateway_.send_text(0, json{{"op", 0}, {"s", 1}, {"t", "MESSAGE_CREATE"},
                             {"d", {{"id", "m1"}, {"channel_id", "dm7"}, {"author", {{"id", "u7"}}}, {"content", "hello"}}}}
                            .dump());
  ASSERT_TRUE(eventually([&] { return !replies().empty(); })) << log_text();
  const auto reply = replies()[0];
  EXPECT_EQ(reply.target, "/api/v10/channels/dm7/messages");
  EXPECT_EQ(reply.header("Authorization"), "Bot d1sc0rd.tok");
  EXPECT_EQ(json::parse(reply.body), (json{{"content", "hi there"}}));
  ASSERT_EQ(upstream_.requests().size(), 1u);
  EXPECT_NE(upstream_.requests()[0].body.find("hello"), std::string::npos);

  const std::string log = log_text();
  EXPECT_NE(log.find("Discord bot 启动中…（Gateway WebSocket）"), std::string::npos) << log;
  EXPECT_NE(log.find("Gateway IDENTIFY 已发送"), std::string::npos) << log;
  EXPECT_NE(log.find("收到消息 channel=dm7 len=5"), std::string::npos) << log;
  EXPECT_EQ(log.find("d1sc0rd.tok"), std::string::npos) << "no log line shows the token";
}

}  // namespace
}  // namespace zelt::testing
