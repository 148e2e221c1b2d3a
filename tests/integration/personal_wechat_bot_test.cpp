// The personal-WeChat bot through the real `zelt-agent serve`, against a loopback iLink gateway and
// a scripted model: with the channel switched on, the gateway's message from a friend reaches the
// model and its reply comes back through "/sendmessage" to that friend with the message's context
// token, and no log line shows the bot token.
#include <chrono>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using http::testing::ScriptedResponse;
using nlohmann::json;

class PersonalWechatBot : public Serve {
 protected:
  void SetUp() override {
    Serve::SetUp();
    ilink_.answer_target("/sendmessage", ScriptedResponse::json(200, R"({"ret":0})"));
    // An idle long poll: no messages after a short wait, so the loop does not spin.
    ScriptedResponse idle = ScriptedResponse::json(200, R"({"ret":0,"msgs":[]})");
    idle.before_head.push_back(http::testing::Pause{std::chrono::milliseconds(200)});
    ilink_.answer_target("/getupdates", idle);
    extra_env_["ZELT_ILINK_API_BASE"] = ilink_.url("");
  }
  void TearDown() override {
    if (server_) interrupt();
    Serve::TearDown();
  }
  std::string log_text() const { return read_all(data_dir() / "logs" / "zelt-agent.log"); }

  // The texts the gateway was asked to send, with their messages.
  std::vector<json> sent_messages() const {
    std::vector<json> sent;
    for (const auto& request : ilink_.requests())
      if (request.target == "/ilink/bot/sendmessage") sent.push_back(json::parse(request.body)["msg"]);
    return sent;
  }

  http::testing::ScriptedHttpServer upstream_;
  http::testing::ScriptedHttpServer ilink_;
};

TEST_F(PersonalWechatBot, AFriendsMessageIsAnsweredWithItsContextToken) {
  const json profiles = json::array({{{"id", "up"}, {"name", "Upstream"}, {"base_url", upstream_.url("/v1")}, {"context_window_tokens", kScriptedModelWindowTokens},
                                      {"api_key", "sk-test"}, {"model", "gpt-4o-mini"}, {"enabled", true}, {"priority", 0}}});
  const std::vector<std::pair<std::string, std::string>> settings = {
      {"enabled", "true"}, {"api_profiles", profiles.dump()}, {"active_api_id", "up"},
      {"task.intent_classifier.mode", "off"}, {"telegram_dm_pairing", "false"},
      {"personal_wechat_enabled", "true"}, {"personal_wechat_bot_token", "ilink-bot-secret-1"}};
  for (const auto& [key, value] : settings) {
    const RunResult set = run({"config", "set", key, value});
    ASSERT_EQ(set.exit_code, 0) << key << ": " << set.err;
  }
  const json hello = {{"message_type", 1},
                      {"from_user_id", "wxid_friend"},
                      {"context_token", "ctx-42"},
                      {"msg_id", "m-1"},
                      {"create_time", std::time(nullptr)},
                      {"item_list", {{{"type", 1}, {"text_item", {{"text", "hello"}}}}}}};
  ilink_.push_for_target("/getupdates",
                         ScriptedResponse::json(200, json{{"ret", 0}, {"get_updates_buf", "cur-1"}, {"msgs", {hello}}}.dump()));
  upstream_.push(http::testing::text_reply("**hi** there"));
  const std::string main = "http://127.0.0.1:" + std::to_string(free_loopback_port());
  ASSERT_NO_FATAL_FAILURE(start({"--bind", main.substr(7)}, main));

  const auto answered = [&] {
    for (const json& message : sent_messages())
      if (message["item_list"][0]["text_item"]["text"] == "hi there") return true;
    return false;
  };
  ASSERT_TRUE(eventually(answered)) << log_text();
  std::size_t replies = 0;
  for (const json& message : sent_messages()) {
    if (message["item_list"][0]["text_item"]["text"] == "hi there") ++replies;
    EXPECT_EQ(message["to_user_id"], "wxid_friend") << message.dump();
    EXPECT_EQ(message["context_token"], "ctx-42") << message.dump();
  }
  EXPECT_EQ(replies, 1u) << "the reply is delivered once";
  ASSERT_EQ(upstream_.requests().size(), 1u);
  EXPECT_NE(upstream_.requests()[0].body.find("hello"), std::string::npos);

  const auto polls = ilink_.requests();
  ASSERT_FALSE(polls.empty());
  EXPECT_EQ(polls[0].target, "/ilink/bot/getupdates");
  EXPECT_EQ(polls[0].header("Authorization"), "Bearer ilink-bot-secret-1");
  EXPECT_TRUE(eventually([&] {
    for (const auto& request : ilink_.requests())
      if (request.target == "/ilink/bot/getupdates" && json::parse(request.body)["get_updates_buf"] == "cur-1") return true;
    return false;
  })) << "the next poll goes on from the gateway's cursor";
  const std::string log = log_text();
  EXPECT_NE(log.find("iLink bot 启动中…"), std::string::npos) << log;
  EXPECT_NE(log.find("iLink bot 已启动"), std::string::npos) << log;
  EXPECT_NE(log.find("收到消息: from=wxid_f… chars=5"), std::string::npos) << log;
  EXPECT_EQ(log.find("ilink-bot-secret-1"), std::string::npos) << "no log line shows the token";
}

}  // namespace
}  // namespace zelt::testing
