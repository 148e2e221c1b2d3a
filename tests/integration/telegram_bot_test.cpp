// The Telegram bot through the real `zelt-agent serve`, against a loopback Bot API and a scripted
// model: a chat message is answered in the chat as Telegram HTML after the typing action, with the
// command menu published once; a restarted server resumes after the update it handled and does
// not answer it again; a photo reaches the model as image content; a second server on the same
// data folder leaves polling to the first.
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

class TelegramBot : public Serve {
 protected:
  void SetUp() override {
    Serve::SetUp();
    const auto ok = ScriptedResponse::json(200, R"({"ok":true,"result":{"message_id":9}})");
    for (const char* method : {"/sendChatAction", "/setMyCommands", "/sendMessage"}) bot_api_.answer_target(method, ok);
    // An idle long poll: an empty batch after a short wait, so the loop does not spin.
    ScriptedResponse idle = ScriptedResponse::json(200, R"({"ok":true,"result":[]})");
    idle.before_head.push_back(http::testing::Pause{std::chrono::milliseconds(200)});
    bot_api_.answer_target("/getUpdates", idle);
    extra_env_["ZELT_TELEGRAM_API_BASE"] = bot_api_.url("");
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
        {"task.intent_classifier.mode", "off"}, {"telegram_bot_token", "123:tok"}, {"telegram_dm_pairing", "false"}};
    for (const auto& [key, value] : settings) {
      const RunResult set = run({"config", "set", key, value});
      ASSERT_EQ(set.exit_code, 0) << key << ": " << set.err;
    }
  }
  std::string serve_address() { return "http://127.0.0.1:" + std::to_string(free_loopback_port()); }
  void serve() {
    const std::string main = serve_address();
    ASSERT_NO_FATAL_FAILURE(start({"--bind", main.substr(7)}, main));
  }
  // The next getUpdates answers update `id`: "hello" from chat 42.
  void deliver_hello(std::int64_t id) {
    const json update = {{"update_id", id},
                         {"message", {{"chat", {{"id", 42}, {"type", "private"}}}, {"from", {{"id", 42}}},
                                      {"text", "hello"}, {"date", std::time(nullptr)}}}};
    bot_api_.push_for_target("/getUpdates", ScriptedResponse::json(200, json{{"ok", true}, {"result", {update}}}.dump()));
  }
  std::vector<http::testing::RecordedRequest> calls_to(std::string_view method, std::size_t from = 0) const {
    std::vector<http::testing::RecordedRequest> found;
    const auto all = bot_api_.requests();
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].target.find(method) != std::string::npos) found.push_back(all[i]);
    return found;
  }

  http::testing::ScriptedHttpServer upstream_;
  http::testing::ScriptedHttpServer bot_api_;
};

TEST_F(TelegramBot, APhotoReachesTheModelAsImageContent) {
  ASSERT_NO_FATAL_FAILURE(configure());
  const std::string png(
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00"
      "\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\xda\x63\x64\x60\xf8\x5f\x0f\x00\x02\x87\x01\x80"
      "\xeb\x47\xba\x92\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
      70);
  bot_api_.answer_target("/getFile", ScriptedResponse::json(200, R"({"ok":true,"result":{"file_path":"photos/p.png"}})"));
  bot_api_.answer_target("/file/bot123:tok/photos/p.png", ScriptedResponse::text(200, png, "image/png"));
  const json update = {{"update_id", 700},
                       {"message", {{"chat", {{"id", 43}, {"type", "private"}}}, {"from", {{"id", 43}}},
                                    {"caption", "what is this"}, {"date", std::time(nullptr)},
                                    {"photo", {{{"file_id", "small"}}, {{"file_id", "big"}}}}}}};
  bot_api_.push_for_target("/getUpdates", ScriptedResponse::json(200, json{{"ok", true}, {"result", {update}}}.dump()));
  upstream_.push(http::testing::text_reply("a pixel"));
  ASSERT_NO_FATAL_FAILURE(serve());

  ASSERT_TRUE(eventually([&] { return !calls_to("/sendMessage").empty(); })) << log_text();
  EXPECT_EQ(calls_to("/getFile")[0].target, "/bot123:tok/getFile?file_id=big");
  ASSERT_EQ(upstream_.requests().size(), 1u);
  const json request = json::parse(upstream_.requests()[0].body);
  std::vector<json> images;
  for (const json& message : request.at("messages"))
    if (message.at("role") == "user" && message.at("content").is_array())
      for (const json& part : message.at("content"))
        if (part.value("type", "") == "image_url") images.push_back(part);
  ASSERT_EQ(images.size(), 1u) << request.dump();
  EXPECT_TRUE(images[0]["image_url"]["url"].get<std::string>().starts_with("data:image/")) << images[0].dump();
  EXPECT_NE(upstream_.requests()[0].body.find("what is this"), std::string::npos);
  EXPECT_NE(log_text().find("收到消息: chat=43, images=1"), std::string::npos) << log_text();
}

TEST_F(TelegramBot, AMessageIsAnsweredInTheChatAndNotAgainAfterARestart) {
  ASSERT_NO_FATAL_FAILURE(configure());
  upstream_.push(http::testing::text_reply("**hi** there"));
  deliver_hello(501);
  ASSERT_NO_FATAL_FAILURE(serve());

  ASSERT_TRUE(eventually([&] { return !calls_to("/sendMessage").empty(); })) << log_text();
  const auto all = bot_api_.requests();
  std::size_t typing_at = all.size();
  std::size_t reply_at = all.size();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].target == "/bot123:tok/sendChatAction" && typing_at == all.size()) typing_at = i;
    if (all[i].target == "/bot123:tok/sendMessage") reply_at = i;
  }
  ASSERT_LT(typing_at, all.size());
  EXPECT_EQ(json::parse(all[typing_at].body), (json{{"chat_id", 42}, {"action", "typing"}}));
  EXPECT_LT(typing_at, reply_at);
  const json reply = json::parse(all[reply_at].body);
  EXPECT_EQ(reply["chat_id"], 42);
  EXPECT_EQ(reply["parse_mode"], "HTML");
  EXPECT_EQ(reply["text"], "<b>hi</b> there");
  ASSERT_EQ(upstream_.requests().size(), 1u) << [&] { std::string all; for (const auto& r : upstream_.requests()) all += r.target + " " + r.body.substr(0, 3000) + "\n-----\n"; return all; }() << log_text();
  EXPECT_NE(upstream_.requests()[0].body.find("hello"), std::string::npos);
  const auto menu = calls_to("/setMyCommands");
  ASSERT_EQ(menu.size(), 1u);
  EXPECT_EQ(json::parse(menu[0].body)["commands"][0]["command"], "start");
  EXPECT_EQ(calls_to("/getUpdates")[0].target, "/bot123:tok/getUpdates?timeout=30&offset=1");
  const std::string log = log_text();
  EXPECT_NE(log.find("收到消息: chat=42, images=0"), std::string::npos) << log;
  EXPECT_EQ(log.find("123:tok"), std::string::npos) << "no log line shows the token";

  // The restarted server asks from after the stored update and skips it when Telegram sends it again.
  interrupt();
  const std::size_t before = bot_api_.requests().size();
  deliver_hello(501);
  ASSERT_NO_FATAL_FAILURE(serve());
  ASSERT_TRUE(eventually([&] { return calls_to("/getUpdates", before).size() >= 2; })) << log_text();
  EXPECT_EQ(calls_to("/getUpdates", before)[0].target, "/bot123:tok/getUpdates?timeout=30&offset=502");
  EXPECT_NE(log_text().find("跳过重复投递的 update_id=501（已处理过）"), std::string::npos) << log_text();
  EXPECT_TRUE(calls_to("/sendMessage", before).empty());
  EXPECT_EQ(upstream_.requests().size(), 1u);

  // A second server on the same data folder finds the poller lock held and polls nothing.
  const std::size_t polls = calls_to("/getUpdates").size();
  auto second = launch_serve({"--bind", serve_address().substr(7)}, data_dir().parent_path() / "second.serve.out");
  ASSERT_TRUE(second);
  EXPECT_TRUE(eventually([&] {
    return log_text().find("另一进程已在轮询 Telegram") != std::string::npos;
  })) << log_text();
  EXPECT_TRUE(second->send_signal(SIGINT));
  (void)second->wait(20s);
  EXPECT_EQ(calls_to("/setMyCommands").size(), 2u) << "one per polling start, none from the second server";
  EXPECT_GE(calls_to("/getUpdates").size(), polls);
}

}  // namespace
}  // namespace zelt::testing
