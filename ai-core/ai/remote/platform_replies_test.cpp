// The reply workers of the callback platforms against loopback servers speaking Discord's, Slack's
// and Lark's APIs: what reaches the platform when the reply comes in time, nothing when it comes
// late or never, and the log lines of refusals. The waits are shortened, never slept through.
#include "ai/remote/platform_replies.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/log_lines_testing.hpp"
#include "base/channel.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::remote {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;

constexpr std::chrono::milliseconds kRepliesShortWait{5};

session::ReplyChannel replies_channel_with(std::optional<std::string> reply) {
  auto channel = std::make_shared<base::Channel<std::string>>();
  if (reply) (void)channel->send(*reply);
  return channel;
}

class PlatformRepliesTest : public ::testing::Test {
 protected:
  ScriptedHttpServer server;
  zelt::testing::ScopedEnv discord{"ZELT_DISCORD_API_BASE", server.url()};
  zelt::testing::ScopedEnv slack{"ZELT_SLACK_API_BASE", server.url("/api")};
  zelt::testing::ScopedEnv lark{"ZELT_LARK_API_BASE", server.url("/lark")};
};

TEST_F(PlatformRepliesTest, ADiscordReplyInTimeReplacesTheDeferredAnswerAndALateOneSendsNothing) {
  config::testing::LogLines log;
  server.push(ScriptedResponse::json(200, R"({"id":"m1"})"));
  reply_discord_interaction_later(replies_channel_with("**done**, see `x`"), "A1", "tok-1", kRepliesShortWait);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "PATCH");
  EXPECT_EQ(requests[0].target, "/api/v10/webhooks/A1/tok-1/messages/@original");
  EXPECT_EQ(json::parse(requests[0].body), json({{"content", "done, see x"}}));

  // A reply longer than a Discord message: the deferred answer takes the first piece, the rest
  // follow as follow-up messages of the interaction.
  std::string long_reply;
  for (int line = 0; line < 90; ++line) long_reply += std::string(49, static_cast<char>('a' + line % 26)) + "\n";
  for (int i = 0; i < 3; ++i) server.push(ScriptedResponse::json(200, R"({"id":"m"})"));
  reply_discord_interaction_later(replies_channel_with(long_reply), "A1", "tok-1", kRepliesShortWait);
  requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].method, "PATCH");
  std::string joined;
  for (std::size_t i = 1; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    if (i > 1) {
      EXPECT_EQ(requests[i].method, "POST");
      EXPECT_EQ(requests[i].target, "/api/v10/webhooks/A1/tok-1");
    }
    const std::string content = json::parse(requests[i].body).at("content");
    EXPECT_LE(content.size(), kDiscordMessageChars);
    joined += (joined.empty() ? "" : "\n") + content;
  }
  EXPECT_EQ(joined + "\n", long_reply);

  // No reply within the wait, a reply channel whose sender let go: the worker ends quietly, and a
  // reply sent after the wait finds nobody to take it.
  const auto late = replies_channel_with(std::nullopt);
  reply_discord_interaction_later(late, "A1", "tok-1", kRepliesShortWait);
  EXPECT_FALSE(late->send("too late"));
  const auto dropped = replies_channel_with(std::nullopt);
  dropped->close();
  reply_discord_interaction_later(dropped, "A1", "tok-1", kRepliesShortWait);
  EXPECT_EQ(server.requests().size(), 4u);
  EXPECT_EQ(log.count("[discord]"), 0u);
}

TEST_F(PlatformRepliesTest, DiscordRefusalsAndMissingIdentifiersAreOneWarnEach) {
  config::testing::LogLines log;
  server.push(ScriptedResponse::json(404, R"({"message":"Unknown Webhook"})"));
  reply_discord_interaction_later(replies_channel_with("hello"), "A2", "tok-secret", kRepliesShortWait);
  EXPECT_EQ(log.count("[WARN ] [discord] 回复被拒绝: HTTP 404 Not Found"), 1u);

  const struct {
    std::optional<std::string> application;
    std::optional<std::string> token;
  } missing[] = {{std::nullopt, "tok"}, {"A3", std::nullopt}};
  config::testing::LogLines missing_log;
  for (const auto& c : missing) {
    SCOPED_TRACE(c.application.value_or("-"));
    const auto channel = replies_channel_with("hello");
    reply_discord_interaction_later(channel, c.application, c.token, kRepliesShortWait);
    EXPECT_FALSE(channel->send("again")) << "the worker let its channel go";
  }
  // The same line twice in a row folds into one in the log.
  EXPECT_EQ(missing_log.count("[WARN ] [discord] 交互负载里没有 application_id / token，无法回填延迟响应"), 1u);

  // A transport failure: the platform's address does not answer.
  const zelt::testing::ScopedEnv nowhere("ZELT_DISCORD_API_BASE", "http://127.0.0.1:1");
  reply_discord_interaction_later(replies_channel_with("hello"), "A4", "tok-secret", kRepliesShortWait);
  EXPECT_EQ(log.count("[WARN ] [discord] 回复发送失败: "), 1u);
  EXPECT_EQ(log.count("tok-secret"), 0u);
  EXPECT_EQ(log.count("hello"), 0u);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(PlatformRepliesTest, ASlackReplyIsPostedAndItsOutcomeLeavesNoTrace) {
  config::testing::LogLines log;
  server.push(ScriptedResponse::json(200, R"({"ok":true})"));
  server.push(ScriptedResponse::json(500, R"({"ok":false,"error":"internal"})"));
  reply_slack_event_later(replies_channel_with("# Title\n- item"), "xoxb-1", "C7", kRepliesShortWait);
  reply_slack_event_later(replies_channel_with("second"), "xoxb-1", "C7", kRepliesShortWait);
  reply_slack_event_later(replies_channel_with(std::nullopt), "xoxb-1", "C7", kRepliesShortWait);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/api/chat.postMessage");
  EXPECT_EQ(requests[0].header("Authorization").value_or(""), "Bearer xoxb-1");
  EXPECT_EQ(json::parse(requests[0].body), json({{"channel", "C7"}, {"text", "Title\n• item"}}));
  EXPECT_EQ(json::parse(requests[1].body).at("text"), "second");
  EXPECT_EQ(log.count("[slack]"), 0u);
}

TEST_F(PlatformRepliesTest, ALarkRefreshFailureIsOneWarnEachPauseUntilItSucceeds) {
  clear_lark_token_cache_for_tests();
  config::testing::LogLines log;
  for (int i = 1; i <= 3; ++i)
    server.push(ScriptedResponse::json(200, json({{"code", 99}, {"msg", "busy " + std::to_string(i)}}).dump()));
  server.push(ScriptedResponse::json(200, R"({"code":0,"tenant_access_token":"t-lark","expire":7200})"));
  std::vector<std::chrono::seconds> pauses;
  run_lark_token_refresher("cli-app", "cli-secret", [&](std::chrono::seconds pause) {
    pauses.push_back(pause);
    return pauses.size() < 6;
  });
  EXPECT_EQ(pauses, std::vector<std::chrono::seconds>(6, std::chrono::seconds(30)));
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(log.count("[WARN ] [lark] 飞书 token 刷新失败: tenant_access_token 缺失: busy " + std::to_string(i) +
                        "，30s 后重试"),
              1u);
  EXPECT_EQ(log.count("飞书 token 刷新失败"), 3u);
  // After the success the cached token answers: the open API was asked four times in seven rounds.
  EXPECT_EQ(server.requests().size(), 4u);
  EXPECT_EQ(log.count("cli-secret"), 0u);

  // The Lark reply worker sends the adapted reply with that token.
  server.push(ScriptedResponse::json(200, R"({"code":0})"));
  reply_lark_event_later(replies_channel_with("**ok**"), "cli-app", "cli-secret", "oc_1", kRepliesShortWait);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[4].target, "/lark/open-apis/im/v1/messages?receive_id_type=chat_id");
  EXPECT_EQ(requests[4].header("Authorization").value_or(""), "Bearer t-lark");
  EXPECT_EQ(json::parse(json::parse(requests[4].body).at("content").get<std::string>()), json({{"text", "ok"}}));
  clear_lark_token_cache_for_tests();
}

}  // namespace
}  // namespace zelt::remote
