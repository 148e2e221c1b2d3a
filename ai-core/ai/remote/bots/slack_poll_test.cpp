// The Slack poller against a loopback Slack Web API: the calls it makes, which messages it takes
// and in which order, the position kept per conversation across cycles and restarts, and the whole
// loop posting the scripted model's answer with chat.postMessage.
#include "ai/remote/bots/slack_poll.hpp"

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/provider/provider_client_testing.hpp"
#include "ai/remote/inbound.hpp"
#include "ai/remote/remote_cursors.hpp"
#include "ai/remote/testing/bot_testing.hpp"
#include "base/http/http_client.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::remote {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace scripted = http::testing;

scripted::ScriptedResponse slack_json(const json& body) { return scripted::ScriptedResponse::json(200, body.dump()); }

json slack_history(std::initializer_list<json> newest_first) { return {{"ok", true}, {"messages", newest_first}}; }

class SlackPoll : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::remove(remote_cursors_path()); }
  void list(std::initializer_list<const char*> ids) {
    json channels = json::array();
    for (const char* id : ids) channels.push_back({{"id", id}});
    channels.push_back({{"id", 5}});  // not a text: skipped
    slack.push(slack_json({{"ok", true}}));
    slack.push(slack_json({{"ok", true}, {"channels", channels}}));
  }
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : slack.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }

  scripted::ScriptedHttpServer slack;
  zelt::testing::ScopedEnv base{"ZELT_SLACK_API_BASE", slack.url("")};
  http::HttpClient client = testing::direct_bot_client();
};

TEST_F(SlackPoll, NewHumanMessagesOldestFirstEachConversationFromItsOwnPosition) {
  list({"C1", "C2"});
  slack.push(slack_json(slack_history({
      {{"ts", "1700000009.000100"}, {"text", "from a bot"}, {"bot_id", nullptr}},
      {{"ts", "1700000008.000100"}, {"text", "joined"}, {"subtype", "channel_join"}},
      {{"ts", "1700000007.000100"}, {"text", ""}},
      {{"text", "no ts"}},
      {{"ts", "1700000002.000200"}, {"text", "second"}, {"subtype", ""}},
      {{"ts", "1700000001.000100"}, {"text", "first"}},
  })));
  slack.push(slack_json(slack_history({{{"ts", "1690000000.000001"}, {"text", "older elsewhere"}}})));
  EXPECT_EQ(slack_poll_cycle(client, "xoxb-1"),
            (std::vector<SlackMessage>{{"C1", "1700000001.000100", "first"},
                                       {"C1", "1700000002.000200", "second"},
                                       {"C2", "1690000000.000001", "older elsewhere"}}));
  EXPECT_EQ(targets(), (std::vector<std::string>{"POST /auth.test",
                                                 "GET /conversations.list?types=public_channel,im&limit=20",
                                                 "GET /conversations.history?channel=C1&limit=5&oldest=0",
                                                 "GET /conversations.history?channel=C2&limit=5&oldest=0"}));
  for (const auto& r : slack.requests()) EXPECT_EQ(r.header("Authorization"), "Bearer xoxb-1");

  // The next cycle, and a restarted poller alike, read each conversation after its own newest
  // message: C2's message older than C1's newest still comes, what was handled never again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::size_t before = slack.requests().size();
    list({"C1", "C2"});
    slack.push(slack_json(slack_history({{{"ts", "1700000002.000200"}, {"text", "second"}},
                                         {{"ts", "1700000001.000100"}, {"text", "first"}}})));
    json c2 = round == 0 ? slack_history({{{"ts", "1695000000.000000"}, {"text", "new in C2"}},
                                          {{"ts", "1690000000.000001"}, {"text", "older elsewhere"}}})
                         : slack_history({{{"ts", "1695000000.000000"}, {"text", "new in C2"}}});
    slack.push(slack_json(c2));
    const auto taken = slack_poll_cycle(client, "xoxb-1");
    if (round == 0)
      EXPECT_EQ(taken, (std::vector<SlackMessage>{{"C2", "1695000000.000000", "new in C2"}}));
    else
      EXPECT_TRUE(taken.empty());
    const auto all = targets();
    EXPECT_EQ(all[before + 2], "GET /conversations.history?channel=C1&limit=5&oldest=1700000002.000200");
    EXPECT_EQ(all[before + 3], round == 0 ? "GET /conversations.history?channel=C2&limit=5&oldest=1690000000.000001"
                                          : "GET /conversations.history?channel=C2&limit=5&oldest=1695000000.000000");
  }
  // Another bot token has positions of its own.
  list({"C1"});
  slack.push(slack_json(slack_history({{{"ts", "1700000001.000100"}, {"text", "first"}}})));
  EXPECT_EQ(slack_poll_cycle(client, "xoxb-2").size(), 1u);
}

TEST_F(SlackPoll, AFailedTokenCheckEndsTheCycle) {
  for (const auto& reply : {slack_json({{"ok", false}, {"error", "invalid_auth"}}), slack_json({{"ok", "true"}}),
                            scripted::ScriptedResponse::text(200, "not json")}) {
    const std::size_t before = slack.requests().size();
    slack.push(reply);
    EXPECT_TRUE(slack_poll_cycle(client, "xoxb-1").empty());
    EXPECT_EQ(slack.requests().size(), before + 1);
  }
  EXPECT_TRUE(slack_ts_after("1700000001.1", "1700000001.000900"));
  EXPECT_FALSE(slack_ts_after("999.9", "1000.0"));
  EXPECT_FALSE(slack_ts_after("1000.000100", "1000.0001"));
}

TEST_F(SlackPoll, TheLoopAnswersEachNewMessageFromTheModel) {
  scripted::ScriptedHttpServer model;
  config::AiConfig config = provider::client_testing::loopback_config(model);
  config.remote.remote_mirror_desktop_session = false;
  const auto runtime = session::new_runtime_state();
  model.push(scripted::text_reply("deployed to staging"));
  list({"C7"});
  slack.push(slack_json(slack_history({{{"ts", "1700000001.000100"}, {"text", "deploy please"}}})));
  slack.push_for("deployed to staging", slack_json({{"ok", true}}));
  const BotInbound inbound = [&](std::string_view source, std::string_view text, std::optional<std::string_view> key) {
    EXPECT_EQ(source, "slack:C7");
    EXPECT_EQ(key, "ts:1700000001.000100");
    return handle_remote_inbound(runtime, config, source, text, {}, key);
  };
  std::vector<scripted::RecordedRequest> posts;
  {
    std::jthread poller([&](std::stop_token stop) { run_slack_poll("xoxb-1", inbound, client, 10ms, stop); });
    posts = testing::bot_requests_when_sent(slack, [](const auto& r) { return r.target == "/chat.postMessage"; });
  }
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].method, "POST");
  EXPECT_EQ(posts[0].header("Authorization"), "Bearer xoxb-1");
  EXPECT_EQ(json::parse(posts[0].body), json({{"channel", "C7"}, {"text", "deployed to staging"}}));
  EXPECT_NE(model.requests().at(0).body.find("deploy please"), std::string::npos);
}

}  // namespace
}  // namespace zelt::remote
