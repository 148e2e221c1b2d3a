// The personal-WeChat bot's loop against a loopback iLink gateway: the backlog skipped on a first
// poll without a cursor only, duplicates across a restart, the back-off and its reset, the end on
// an expired login after a poll or a reply, abort words, replies in chunks with the context token,
// the kept cursor, and the progress sender's use of the registered context. The waits go through
// the hooks, so nothing sleeps.
#include "ai/remote/bots/ilink_bot.hpp"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/remote/remote_cursors.hpp"
#include "ai/remote/testing/bot_testing.hpp"
#include "ai/session/live_state.hpp"
#include "ai/session/remote_runtime.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::remote {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::int64_t kIlinkBotNow = 1'800'000'000;

json ilink_bot_text(std::string_view from, std::string_view text, std::optional<std::int64_t> at = std::nullopt,
                    std::optional<std::string_view> id = std::nullopt, std::string_view context = "ctx") {
  json element = {{"message_type", 1},
                  {"from_user_id", from},
                  {"context_token", context},
                  {"item_list", {{{"type", 1}, {"text_item", {{"text", text}}}}}}};
  if (at) element["create_time"] = *at;
  if (id) element["msg_id"] = *id;
  return element;
}

ScriptedResponse ilink_bot_poll(std::vector<json> messages, std::string_view cursor = "") {
  json reply = {{"ret", 0}, {"msgs", std::move(messages)}};
  if (!cursor.empty()) reply["get_updates_buf"] = cursor;
  return ScriptedResponse::json(200, reply.dump());
}

ScriptedResponse ilink_bot_expired() { return ScriptedResponse::json(200, R"({"ret":-14,"errmsg":"expired"})"); }

struct IlinkBotHandOn {
  std::string source;
  std::string text;
  std::string key;
  bool operator==(const IlinkBotHandOn&) const = default;
};

class IlinkBotTest : public ::testing::Test {
 protected:
  IlinkBotTest() { server_.answer_target("/sendmessage", ScriptedResponse::json(200, R"({"ret":0})")); }

  // A bot token of this test's own, so the cursor store holds nothing for it from earlier runs.
  static std::string fresh_token(std::string_view name) {
    static int made = 0;
    return std::string(name) + "-token-" + std::to_string(++made);
  }

  // Runs the loop of `token` until the gateway's script ends it with an expired login.
  void run(std::string_view token) {
    IlinkBotHooks hooks;
    hooks.clock = [] { return base::WallTime(std::chrono::seconds(kIlinkBotNow)); };
    hooks.pause = [this](std::chrono::milliseconds wait) {
      const std::lock_guard lock(mu_);
      pauses_.push_back(wait);
    };
    const BotInbound inbound = [this](std::string_view source, std::string_view text,
                                      std::optional<std::string_view> key) {
      const std::lock_guard lock(mu_);
      handed_on_.push_back({std::string(source), std::string(text), std::string(key.value_or("-"))});
      return reply_;
    };
    run_ilink_poll(token, inbound, client_, *runtime_, std::move(hooks));
  }
  std::vector<std::string> handed_on_texts() {
    const std::lock_guard lock(mu_);
    std::vector<std::string> texts;
    for (const auto& hand_on : handed_on_) texts.push_back(hand_on.text);
    std::sort(texts.begin(), texts.end());
    return texts;
  }
  std::vector<json> sent_messages() const {
    std::vector<json> sent;
    for (const auto& request : server_.requests())
      if (request.target == "/ilink/bot/sendmessage") sent.push_back(json::parse(request.body)["msg"]);
    return sent;
  }
  std::vector<std::string> poll_cursors() const {
    std::vector<std::string> cursors;
    for (const auto& request : server_.requests())
      if (request.target == "/ilink/bot/getupdates") cursors.push_back(json::parse(request.body)["get_updates_buf"]);
    return cursors;
  }

  ScriptedHttpServer server_;
  zelt::testing::ScopedEnv base_{"ZELT_ILINK_API_BASE", server_.url("")};
  http::HttpClient client_ = testing::direct_bot_client();
  std::shared_ptr<session::RemoteRuntime> runtime_ = session::new_runtime_state();
  std::mutex mu_;
  std::vector<std::chrono::milliseconds> pauses_;  // guarded by mu_
  std::vector<IlinkBotHandOn> handed_on_;          // guarded by mu_
  std::string reply_ = "ok";
};

TEST_F(IlinkBotTest, AFirstPollWithoutCursorSkipsOnlyStaleStampedMessages) {
  const std::size_t skipped = testing::bot_log_count("首次长轮询无游标，跳过历史消息（from=wxid_o…，防旧指令重放）");
  server_.push_for_target("/getupdates",
                          ilink_bot_poll({ilink_bot_text("wxid_old", "ten minutes ago", kIlinkBotNow - 600),
                                          ilink_bot_text("wxid_fresh", "thirty seconds ago", kIlinkBotNow - 30),
                                          ilink_bot_text("wxid_edge", "at the edge", kIlinkBotNow - 120),
                                          ilink_bot_text("wxid_none", "no time stamp")},
                                         "cur-1"));
  server_.push_for_target("/getupdates", ilink_bot_poll({ilink_bot_text("wxid_old", "old but second", kIlinkBotNow - 600)}));
  server_.push_for_target("/getupdates", ilink_bot_expired());
  const std::string token = fresh_token("fresh");
  run(token);
  EXPECT_EQ(handed_on_texts(),
            (std::vector<std::string>{"at the edge", "no time stamp", "old but second", "thirty seconds ago"}));
  EXPECT_EQ(testing::bot_log_count("首次长轮询无游标，跳过历史消息（from=wxid_o…，防旧指令重放）"), skipped + 1);
  EXPECT_EQ(get_remote_cursor(kIlinkCursorChannel, token), "cur-1");

  // With a stored cursor the first poll hands old messages on.
  handed_on_.clear();
  server_.push_for_target("/getupdates", ilink_bot_poll({ilink_bot_text("wxid_old", "old again", kIlinkBotNow - 600)}));
  server_.push_for_target("/getupdates", ilink_bot_expired());
  run(token);
  EXPECT_EQ(handed_on_texts(), (std::vector<std::string>{"old again"}));
  EXPECT_GE(testing::bot_log_count("恢复 iLink 长轮询游标（5 字符）"), 1u);
  EXPECT_EQ(poll_cursors(), (std::vector<std::string>{"", "cur-1", "cur-1", "cur-1", "cur-1"}));
}

TEST_F(IlinkBotTest, AMessageDeliveredTwiceIsHandledOnceAlsoAfterARestart) {
  const std::size_t duplicates = testing::bot_log_count("跳过重复投递的 iLink 消息（已处理过）");
  const json twice = ilink_bot_text("wxid_dup", "once please", std::nullopt, "m-1");
  const json unkeyed = ilink_bot_text("wxid_dup", "no id");
  const std::string token = fresh_token("dup");
  server_.push_for_target("/getupdates", ilink_bot_poll({twice, twice, unkeyed, unkeyed}, "c1"));
  server_.push_for_target("/getupdates", ilink_bot_expired());
  run(token);
  server_.push_for_target("/getupdates", ilink_bot_poll({twice}));
  server_.push_for_target("/getupdates", ilink_bot_expired());
  run(token);

  ASSERT_EQ(handed_on_.size(), 3u);
  std::sort(handed_on_.begin(), handed_on_.end(), [](const auto& a, const auto& b) { return a.key > b.key; });
  EXPECT_EQ(handed_on_[0], (IlinkBotHandOn{"ilink:wxid_dup", "once please", "msg:wxid_dup:m-1"}));
  EXPECT_EQ(handed_on_[1], (IlinkBotHandOn{"ilink:wxid_dup", "no id", "-"}));
  EXPECT_EQ(testing::bot_log_count("跳过重复投递的 iLink 消息（已处理过）"), duplicates + 2);
  // The handled id stays recorded for the account.
  EXPECT_TRUE(mark_remote_message_seen(kIlinkCursorChannel, token, "wxid_dup:m-1"));
}

TEST_F(IlinkBotTest, FailedPollsBackOffAndAnExpiredLoginEndsTheLoop) {
  for (int i = 0; i < 7; ++i) server_.push_for_target("/getupdates", ScriptedResponse::text(200, "not json"));
  server_.push_for_target("/getupdates", ilink_bot_poll({}));
  server_.push_for_target("/getupdates", ScriptedResponse::json(200, R"({"ret":1})"));
  server_.push_for_target("/getupdates", ilink_bot_expired());
  run(fresh_token("backoff"));
  EXPECT_EQ(pauses_, (std::vector<std::chrono::milliseconds>{3s, 6s, 12s, 24s, 48s, 60s, 60s, 3s}));
  // The loop's last lines: the failed poll, then one ERROR and one WARN for the expired login.
  const auto last = log::read_main_log_tail(3);
  ASSERT_EQ(last.size(), 3u);
  EXPECT_TRUE(last[0].ends_with("[ERROR] [personal_wechat] 长轮询错误: iLink 错误 (ret=1): 未知错误")) << last[0];
  EXPECT_TRUE(last[1].ends_with("[ERROR] [personal_wechat] 长轮询错误: 会话过期 (-14)，请重新扫码")) << last[1];
  EXPECT_TRUE(last[2].ends_with("[WARN ] [personal_wechat] 会话过期，Bot 线程退出，请重新扫码")) << last[2];
  EXPECT_EQ(next_ilink_backoff(60s), 60s);
  EXPECT_EQ(next_ilink_backoff(3s), 6s);
}

TEST_F(IlinkBotTest, AbortWordsAreAnsweredHereUnlessATurnRuns) {
  const struct {
    const char* text;
    bool aborts;
  } cases[] = {
      {"/ABORT", true}, {"  中断 \n", true}, {"中止", true}, {"/Abort", true},
      {"/abort now", false}, {"中断一下吧", false},
  };
  std::vector<json> messages;
  for (const auto& c : cases) messages.push_back(ilink_bot_text("wxid_stop", c.text, std::nullopt, std::nullopt, "ctx-stop"));
  server_.push_for_target("/getupdates", ilink_bot_poll(messages));
  server_.push_for_target("/getupdates", ilink_bot_expired());
  reply_ = "";
  run(fresh_token("abort"));
  std::vector<std::string> expected;
  for (const auto& c : cases)
    if (!c.aborts) expected.push_back(c.text);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(handed_on_texts(), expected);
  const auto sent = sent_messages();
  ASSERT_EQ(sent.size(), 4u) << "one answer per abort word, nothing for the empty replies";
  for (const json& message : sent) {
    EXPECT_EQ(message["item_list"][0]["text_item"]["text"], kIlinkAbortAnswer);
    EXPECT_EQ(message["context_token"], "ctx-stop");
    EXPECT_EQ(message["to_user_id"], "wxid_stop");
  }

  // While the sender's turn runs, the abort word goes to the inbound handling, which stops it.
  const auto turn = session::register_remote_turn(runtime_, "ilink:wxid_busy",
                                                  session::CommandSender(std::make_shared<session::CommandChannel>()),
                                                  std::make_shared<session::LiveStateCell>());
  handed_on_.clear();
  server_.push_for_target("/getupdates", ilink_bot_poll({ilink_bot_text("wxid_busy", "/ABORT")}));
  server_.push_for_target("/getupdates", ilink_bot_expired());
  run(fresh_token("abort-busy"));
  EXPECT_EQ(handed_on_texts(), (std::vector<std::string>{"/ABORT"}));
  EXPECT_EQ(sent_messages().size(), 4u);
}

TEST_F(IlinkBotTest, ALongReplyGoesInChunksWithTheContextTokenAndTheCursorIsKept) {
  reply_ = std::string(4500, 'x');
  server_.push_for_target("/getupdates", ilink_bot_poll({ilink_bot_text("wxid_long", "tell me", std::nullopt, "9", "ctx-9")}, "c1"));
  server_.push_for_target("/getupdates", ilink_bot_poll({}, ""));
  server_.push_for_target("/getupdates", ilink_bot_expired());
  const std::string token = fresh_token("chunk");
  run(token);
  const auto sent = sent_messages();
  ASSERT_EQ(sent.size(), 3u);
  const std::size_t sizes[] = {2000, 2000, 500};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sent[i]["context_token"], "ctx-9");
    EXPECT_EQ(sent[i]["to_user_id"], "wxid_long");
    EXPECT_EQ(sent[i]["item_list"][0]["text_item"]["text"].get<std::string>().size(), sizes[i]);
  }
  EXPECT_EQ(pauses_, (std::vector<std::chrono::milliseconds>(3, kIlinkReplyChunkPause)));
  EXPECT_EQ(poll_cursors(), (std::vector<std::string>{"", "c1", "c1"}));
  EXPECT_EQ(get_remote_cursor(kIlinkCursorChannel, token), "c1");
  const std::lock_guard lock(runtime_->progress.ilink_contexts.mu);
  EXPECT_EQ(runtime_->progress.ilink_contexts.value.at("ilink:wxid_long"),
            (session::IlinkReplyContext{token, "ctx-9", "wxid_long"}));
}

TEST_F(IlinkBotTest, AReplyRefusedForAnExpiredLoginEndsTheLoop) {
  server_.push_for_target("/sendmessage", ScriptedResponse::json(200, R"({"ret":-14})"));
  server_.push_for_target("/getupdates", ilink_bot_poll({ilink_bot_text("wxid_exp", "hi")}));
  // Idle polls until the worker's refused reply ends the loop.
  ScriptedResponse idle = ilink_bot_poll({});
  idle.before_head.push_back(http::testing::Pause{20ms});
  server_.answer_target("/getupdates", idle);
  reply_ = "line one\n" + std::string(2100, 'y');
  run(fresh_token("expired-send"));
  EXPECT_EQ(sent_messages().size(), 1u) << "the second chunk is not sent after the login expired";
  // The successful idle polls log nothing: the last lines are the refused chunk and the end.
  const auto last = log::read_main_log_tail(2);
  ASSERT_EQ(last.size(), 2u);
  EXPECT_TRUE(last[0].ends_with("[ERROR] [personal_wechat] 回复失败: 会话过期 (-14)，请重新扫码")) << last[0];
  EXPECT_TRUE(last[1].ends_with("[WARN ] [personal_wechat] 会话过期，Bot 线程退出")) << last[1];
}

TEST_F(IlinkBotTest, ProgressTextsGoThroughTheRegisteredContext) {
  install_ilink_sender(ilink_context_sender());
  register_ilink_context(*runtime_, "ilink:wxid_p", "progress-token", "ctx-p", "wxid_p");
  ASSERT_TRUE(send_ilink_text(*runtime_, "ilink:wxid_p", "working on it"));
  install_ilink_sender({});
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer progress-token");
  const json message = json::parse(requests[0].body)["msg"];
  EXPECT_EQ(message["context_token"], "ctx-p");
  EXPECT_EQ(message["to_user_id"], "wxid_p");
  EXPECT_EQ(message["item_list"][0]["text_item"]["text"], "working on it");
}

}  // namespace
}  // namespace zelt::remote
