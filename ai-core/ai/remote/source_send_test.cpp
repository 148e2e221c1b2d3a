// The outbound text dispatch against loopback Telegram, Slack and Lark APIs: which keys are
// delivered and how, what gives false without any request, and the runtime's chat sender taking
// the same road (the checkpoint notice of a remote turn reaching Slack).
#include "ai/remote/source_send.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/remote/chat_routes.hpp"
#include "ai/session/checkpoint_auto.hpp"
#include "ai/session/remote_runtime.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::remote {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;

class SourceSend : public ::testing::Test {
 protected:
  void SetUp() override { save_slack_token("xoxb-1"); }

  static void save_slack_token(std::string_view token) {
    config::AiConfig config = config_store::current_ai_config();
    config.remote.slack_bot_token = std::string(token);
    config.remote.lark_app_id = "app";
    config.remote.lark_app_secret = "sec";
    ASSERT_TRUE(config_store::save_ai_config(config).has_value());
  }

  ScriptedHttpServer server;
  zelt::testing::ScopedEnv telegram{"ZELT_TELEGRAM_API_BASE", server.url("/tg")};
  zelt::testing::ScopedEnv slack{"ZELT_SLACK_API_BASE", server.url("/slack")};
  zelt::testing::ScopedEnv lark{"ZELT_LARK_API_BASE", server.url("/lark")};
  std::shared_ptr<session::RemoteRuntime> runtime = [] {
    auto made = session::new_runtime_state();
    config::AiConfig snapshot;
    snapshot.remote.telegram_bot_token = "T0KEN";
    session::publish_config_snapshot(*made, snapshot);
    return made;
  }();
};

TEST_F(SourceSend, KeysAndTextsThatSendNothing) {
  const struct {
    const char* source;
    const char* text;
  } cases[] = {
      {"telegram:42", ""},         {"slack:C1", " \n\t "},   {"lark:oc1", "\u3000"},  {"wechat:u", ""},
      {"discord:123", "hello"},    {"discord-dm:9", "hello"}, {"whatsapp:31", "hello"}, {"Telegram:42", "hello"},
      {"matrix:!r", "hello"},      {"irc:#c", "hello"},       {"web:assistant:c", "hello"}, {"", "hello"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_FALSE(send_to_remote_source(*runtime, c.source, c.text));
  }
  save_slack_token("  ");
  EXPECT_FALSE(send_to_remote_source(*runtime, "slack:C1", "hello")) << "a blank bot token";
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(SourceSend, EachRoutedPrefixReachesItsPlatform) {
  server.push_for("\"chat_id\"", ScriptedResponse::json(200, R"({"ok":true,"result":{"message_id":1}})"));
  EXPECT_TRUE(send_to_remote_source(*runtime, "telegram:42", "  **done**  "));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/tg/botT0KEN/sendMessage");
  EXPECT_EQ(json::parse(requests[0].body).at("chat_id"), 42);
  EXPECT_EQ(json::parse(requests[0].body).at("text"), "<b>done</b>");

  // Slack gets the plain-text form with the bot token; only the JSON value true counts as sent.
  const struct {
    const char* reply;
    bool sent;
  } slack_replies[] = {{R"({"ok":true})", true}, {R"({"ok":false,"error":"channel_not_found"})", false},
                       {R"({"ok":"true"})", false}, {"not json", false}};
  for (const auto& c : slack_replies) {
    SCOPED_TRACE(c.reply);
    server.push(ScriptedResponse::json(200, c.reply));
    EXPECT_EQ(send_to_remote_source(*runtime, "slack:C1", "**done**\n"), c.sent);
    const auto last = server.requests().back();
    EXPECT_EQ(last.target, "/slack/chat.postMessage");
    EXPECT_EQ(last.header("Authorization"), "Bearer xoxb-1");
    EXPECT_EQ(json::parse(last.body), (json{{"channel", "C1"}, {"text", "done"}}));
  }

  server.push_for("app_secret", ScriptedResponse::json(200, R"({"tenant_access_token":"t-1","expire":7200})"));
  server.push_for("receive_id", ScriptedResponse::json(200, R"({"code":0})"));
  EXPECT_TRUE(send_to_remote_source(*runtime, "lark:oc1", "**done**"));
  const auto lark_send = server.requests().back();
  EXPECT_EQ(lark_send.target, "/lark/open-apis/im/v1/messages?receive_id_type=chat_id");
  EXPECT_EQ(json::parse(lark_send.body).at("content"), R"({"text":"done"})");
}

TEST_F(SourceSend, ABotsChatRouteCarriesTheTextsOfItsSource) {
  const struct {
    const char* source;
    bool reachable;
  } keys[] = {{"telegram:42", true}, {"wechat:u", true},     {"ilink:u", true},        {"lark:oc1", true},
              {"slack:C1", true},    {"irc:route-test", false}, {"whatsapp:31", false}, {"web:assistant:c", false},
              {"openai:assistant:k", false}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.source);
    EXPECT_EQ(remote_source_reachable(k.source), k.reachable);
  }
  std::vector<std::string> said;
  register_chat_route("irc:route-test", [&](std::string_view text) {
    said.push_back("old " + std::string(text));
    return true;
  });
  register_chat_route("irc:route-test", [&](std::string_view text) {
    said.push_back(std::string(text));
    return text != "refused";
  });
  EXPECT_TRUE(remote_source_reachable("irc:route-test"));
  EXPECT_TRUE(send_to_remote_source(*runtime, "irc:route-test", "  ⏳ question?\n"));
  EXPECT_FALSE(send_to_remote_source(*runtime, "irc:route-test", "refused"));
  EXPECT_FALSE(send_to_remote_source(*runtime, "irc:route-test", " \t ")) << "a blank text is not handed on";
  EXPECT_EQ(said, (std::vector<std::string>{"⏳ question?", "refused"})) << "the newest route, the text trimmed";
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(SourceSend, TheRuntimesChatSenderCarriesTheCheckpointNotice) {
  server.push(ScriptedResponse::json(200, R"({"ok":true})"));
  install_channel_chat_sender(runtime);
  session::send_checkpoint_notice(*runtime, "slack:C9", "ck-1", "回合 3");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(json::parse(requests[0].body).at("text"),
            "🗂 检查点已创建：回合 3\nid=ck-1\n回滚需在对话中经工具确认；发送「列出检查点」可查看。");
}

}  // namespace
}  // namespace zelt::remote
