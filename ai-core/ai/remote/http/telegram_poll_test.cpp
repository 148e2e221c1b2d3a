// The Telegram polling loop against a loopback Bot API: the replay guard of a first start, the
// stored cursor and the seen marks across a restart, the updates that only move the cursor, the
// group initiator check, typed answers, pending-latch answers through the inbound queue, the
// back-off after failed polls and the command menu.
#include "ai/remote/http/telegram_poll.hpp"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/remote/http/remote_inbound_queue.hpp"
#include "ai/remote/remote_cursors.hpp"
#include "ai/remote/telegram_pairing.hpp"
#include "ai/remote/testing/bot_testing.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "i18n/language_tag.hpp"

namespace zelt::remote_http {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;

constexpr std::int64_t kTelegramPollNow = 1'800'000'000;

json telegram_poll_message(std::int64_t update_id, json message) {
  return json{{"update_id", update_id}, {"message", std::move(message)}};
}

json telegram_poll_text(std::int64_t chat_id, std::string_view text, std::int64_t date = kTelegramPollNow,
                        std::string_view type = "private", std::int64_t from = 7) {
  return json{{"chat", {{"id", chat_id}, {"type", type}}}, {"from", {{"id", from}}}, {"text", text}, {"date", date}};
}

json telegram_poll_batch(std::vector<json> updates) { return json{{"ok", true}, {"result", std::move(updates)}}; }

class TelegramPollTest : public ::testing::Test {
 protected:
  // A poller of `token` on the test's runtime, with the test's clock; accepted messages are kept.
  TelegramPoller poller(const std::string& token, std::chrono::milliseconds latch_wait = kTelegramLatchWait) {
    TelegramPollHooks hooks;
    hooks.clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(kTelegramPollNow)); };
    hooks.latch_wait = latch_wait;
    hooks.start_message = [this](TelegramMessageJob job) { jobs_.push_back(std::move(job)); };
    return TelegramPoller(token, client_, runtime_, std::move(hooks));
  }
  std::vector<std::string> job_keys() const {
    std::vector<std::string> keys;
    for (const auto& job : jobs_) keys.push_back(job.message_key.value_or("-"));
    return keys;
  }
  // The sendMessage requests of the Bot API, their bodies as JSON.
  std::vector<json> sent_messages() const {
    std::vector<json> sent;
    for (const auto& request : server_.requests())
      if (request.target.ends_with("/sendMessage")) sent.push_back(json::parse(request.body));
    return sent;
  }
  static ScriptedResponse sent_ok() { return ScriptedResponse::json(200, R"({"ok":true,"result":{"message_id":1}})"); }

  ScriptedHttpServer server_;
  zelt::testing::ScopedEnv base_{"ZELT_TELEGRAM_API_BASE", server_.url("")};
  http::HttpClient client_ = remote::testing::direct_bot_client();
  std::shared_ptr<session::RemoteRuntime> runtime_ = session::new_runtime_state();
  std::vector<TelegramMessageJob> jobs_;
};

TEST_F(TelegramPollTest, AFirstStartSkipsOldMessagesOnceAndStillMovesTheCursor) {
  auto first = poller("guard-token");
  ASSERT_TRUE(first.replay_guard());
  EXPECT_EQ(first.offset(), 1);
  const std::int64_t old = kTelegramPollNow - 121;
  first.handle_reply(telegram_poll_batch({
      telegram_poll_message(10, telegram_poll_text(1, "old", old)),
      telegram_poll_message(11, telegram_poll_text(1, "old in ms", old * 1000)),
      telegram_poll_message(12, telegram_poll_text(1, "at the edge", kTelegramPollNow - 120)),
      telegram_poll_message(13, telegram_poll_text(1, "no time", 0)),
      telegram_poll_message(14, json{{"chat", {{"id", 1}}}, {"text", "old as text"}, {"date", " 5 "}}),
      json{{"update_id", 15}, {"date", old}, {"message", {{"chat", {{"id", 1}}}, {"text", "update date"}}}},
  }));
  EXPECT_EQ(job_keys(), (std::vector<std::string>{"update:12", "update:13"}));
  EXPECT_FALSE(first.replay_guard());
  EXPECT_EQ(first.offset(), 16);
  EXPECT_EQ(remote::get_remote_cursor(kTelegramCursorChannel, "guard-token"), "15");
  EXPECT_EQ(remote::testing::bot_log_count("首次启动无游标，跳过历史 update_id=10（防旧指令重放）"), 1u);

  // Later batches are not filtered.
  first.handle_reply(telegram_poll_batch({telegram_poll_message(16, telegram_poll_text(1, "late", old))}));
  EXPECT_EQ(job_keys().back(), "update:16");

  // A restart resumes after the stored cursor, without the guard, and skips what it saw.
  jobs_.clear();
  auto again = poller("guard-token");
  EXPECT_FALSE(again.replay_guard());
  EXPECT_EQ(again.offset(), 17);
  again.handle_reply(telegram_poll_batch({telegram_poll_message(16, telegram_poll_text(1, "late", old)),
                                          telegram_poll_message(17, telegram_poll_text(1, "older still", 1))}));
  EXPECT_EQ(job_keys(), (std::vector<std::string>{"update:17"}));
  EXPECT_EQ(remote::testing::bot_log_count("跳过重复投递的 update_id=16（已处理过）"), 1u);
}

TEST_F(TelegramPollTest, StoredCursorsAndRefusalsSetTheStart) {
  remote::set_remote_cursor(kTelegramCursorChannel, "junk-cursor", "not a number");
  remote::set_remote_cursor(kTelegramCursorChannel, "signed-cursor", "+41");
  EXPECT_EQ(poller("junk-cursor").offset(), 1);
  EXPECT_FALSE(poller("junk-cursor").replay_guard());
  EXPECT_EQ(poller("signed-cursor").offset(), 42);

  // "ok" false on the first reply is an empty batch that still ends the guard.
  auto refused = poller("refused-token");
  refused.handle_reply(json{{"ok", false}, {"description", "Unauthorized"}});
  EXPECT_FALSE(refused.replay_guard());
  refused.handle_reply(telegram_poll_batch({telegram_poll_message(3, telegram_poll_text(1, "old", 5))}));
  EXPECT_EQ(job_keys(), (std::vector<std::string>{"update:3"}));
}

TEST_F(TelegramPollTest, OnePollAsksFromTheOffsetAndAFailedOneChangesNothing) {
  auto loop = poller("poll-token");
  server_.push(ScriptedResponse::json(200, telegram_poll_batch({telegram_poll_message(
                                                                   41, telegram_poll_text(5, "hi"))}).dump()));
  EXPECT_EQ(loop.poll_once(), TelegramPollOutcome::Good);
  server_.push(ScriptedResponse::text(502, "bad gateway"));
  EXPECT_EQ(loop.poll_once(), TelegramPollOutcome::Failed);
  server_.push(ScriptedResponse::json(401, R"({"ok":false,"error_code":401})"));
  EXPECT_EQ(loop.poll_once(), TelegramPollOutcome::Refused);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/botpoll-token/getUpdates?timeout=30&offset=1");
  EXPECT_EQ(requests[1].target, "/botpoll-token/getUpdates?timeout=30&offset=42");
  EXPECT_EQ(requests[2].target, "/botpoll-token/getUpdates?timeout=30&offset=42");
  ASSERT_EQ(jobs_.size(), 1u);
  EXPECT_EQ(jobs_[0].source, "telegram:5");
  EXPECT_EQ(jobs_[0].chat_id, 5);
  EXPECT_EQ(jobs_[0].bot_token, "poll-token");
  EXPECT_EQ(jobs_[0].message->at("text"), "hi");
}

TEST_F(TelegramPollTest, UpdatesWithoutAMessageOnlyMoveTheCursor) {
  auto loop = poller("kinds-token");
  loop.handle_reply(telegram_poll_batch({
      json{{"update_id", 5}, {"edited_message", telegram_poll_text(1, "edit")}},
      json{{"update_id", 6}, {"callback_query", {{"id", "q"}}}},
      json{{"update_id", 7}, {"message", {{"text", "no chat"}}}},
      json{{"update_id", "8"}, {"message", telegram_poll_text(1, "id as text")}},
  }));
  EXPECT_EQ(remote::get_remote_cursor(kTelegramCursorChannel, "kinds-token"), "7");
  // The update without a usable id is still handled, with no message key.
  EXPECT_EQ(job_keys(), (std::vector<std::string>{"-"}));
  EXPECT_EQ(loop.offset(), 8);
}

TEST_F(TelegramPollTest, TypedAnswersGoToTheWaitingChannelAsReceived) {
  auto loop = poller("typed-token");
  const struct {
    const char* name;
    json message;
    const char* received;
  } cases[] = {
      {"text", telegram_poll_text(21, "  yes  "), "  yes  "},
      {"photo with caption", json{{"chat", {{"id", 21}}}, {"caption", "看"}, {"photo", json::array()}}, "看"},
      {"photo without caption", json{{"chat", {{"id", 21}}}, {"photo", json::array()}}, ""},
  };
  std::int64_t id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const session::ReplyChannel channel = session::open_channel(runtime_->phases, "telegram:21");
    loop.handle_reply(telegram_poll_batch({telegram_poll_message(++id, c.message)}));
    const auto got = channel->try_receive();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.received);
    EXPECT_FALSE(session::has_channel(runtime_->phases, "telegram:21"));
  }
  EXPECT_TRUE(jobs_.empty());
}

TEST_F(TelegramPollTest, OnlyTheInitiatorOfAGroupTurnMayAnswerItsConfirmation) {
  auto loop = poller("group-token");
  const std::string group = "telegram:-100";
  // Alice starts the turn while the group is idle.
  loop.handle_reply(telegram_poll_batch({telegram_poll_message(1, telegram_poll_text(-100, "go", kTelegramPollNow, "supergroup", 1))}));
  ASSERT_EQ(jobs_.size(), 1u);
  {
    const std::lock_guard lock(runtime_->busy_turns.mu);
    runtime_->busy_turns.value[group] = session::BusyEntry{};
  }
  ASSERT_TRUE(session::set_remote_phase(runtime_->phases, group, std::nullopt, session::RemotePhase::BusyTurn));
  ASSERT_TRUE(session::set_remote_phase(runtime_->phases, group, std::nullopt, session::RemotePhase::AwaitingConfirm));
  const session::ReplyChannel channel = session::open_channel(runtime_->phases, group);

  server_.push(sent_ok());
  loop.handle_reply(telegram_poll_batch({telegram_poll_message(2, telegram_poll_text(-100, "y", kTelegramPollNow, "group", 2))}));
  const auto refusal = sent_messages();
  ASSERT_EQ(refusal.size(), 1u);
  EXPECT_EQ(refusal[0]["chat_id"], -100);
  EXPECT_EQ(refusal[0]["text"], kTelegramInitiatorOnly);
  EXPECT_FALSE(refusal[0].contains("parse_mode"));
  EXPECT_FALSE(channel->try_receive().has_value());

  loop.handle_reply(telegram_poll_batch({telegram_poll_message(3, telegram_poll_text(-100, "y", kTelegramPollNow, "group", 1))}));
  EXPECT_EQ(channel->try_receive().value_or("none"), "y");

  // A private chat is never checked.
  ASSERT_TRUE(session::set_remote_phase(runtime_->phases, "telegram:9", std::nullopt, session::RemotePhase::BusyTurn));
  ASSERT_TRUE(session::set_remote_phase(runtime_->phases, "telegram:9", std::nullopt, session::RemotePhase::AwaitingConfirm));
  const session::ReplyChannel dm = session::open_channel(runtime_->phases, "telegram:9");
  loop.handle_reply(telegram_poll_batch({telegram_poll_message(4, telegram_poll_text(9, "n", kTelegramPollNow, "private", 55))}));
  EXPECT_EQ(dm->try_receive().value_or("none"), "n");
  EXPECT_EQ(sent_messages().size(), 1u);
}

TEST_F(TelegramPollTest, APendingLatchAnswerWaitsForItsReply) {
  const std::string source = "telegram:31";
  const auto latch = [&] {
    session::set_pending_latch(runtime_->phases, source, session::PendingLatch{session::ReplyChannel(), "q", 1, 0});
  };
  std::int64_t id = 0;
  const auto answer = [&](TelegramPoller& loop, std::string_view text) {
    loop.handle_reply(telegram_poll_batch({telegram_poll_message(++id, telegram_poll_text(31, text))}));
  };

  // The worker's reply is sent as HTML, then the turn's initiator is forgotten.
  {
    auto loop = poller("latch-token");
    latch();
    remote::record_turn_initiator(*runtime_, source, "7");
    server_.push(sent_ok());
    std::jthread worker([] {
      for (;;) {
        auto items = take_remote_inbound_within(std::chrono::seconds(30));
        if (items.empty()) continue;
        EXPECT_EQ(items[0].text, "approve");
        EXPECT_EQ(items[0].message_id, "update:1");
        EXPECT_TRUE(items[0].attachments.empty());
        items[0].reply->send("**done**");
        return;
      }
    });
    answer(loop, "approve");
    worker.join();
    const auto sent = sent_messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["text"], "<b>done</b>");
    EXPECT_EQ(sent[0]["parse_mode"], "HTML");
    EXPECT_FALSE(remote::is_turn_initiator(*runtime_, source, "7"));
  }
  // No reply in time: the time-out text, naming 180 s.
  {
    auto loop = poller("latch-token", std::chrono::milliseconds(1));
    latch();
    server_.push(sent_ok());
    answer(loop, "approve");
    (void)take_remote_inbound();
    const auto sent = sent_messages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["text"], "⏱ 确认超时（180s）");
    EXPECT_FALSE(sent[1].contains("parse_mode"));
  }
  // The full queue drops the item: the empty reply sends nothing and still ends the turn's marks.
  {
    auto loop = poller("latch-token");
    latch();
    remote::record_turn_initiator(*runtime_, source, "7");
    std::jthread flood([] {
      while (remote_inbound_queue_size() == 0) std::this_thread::yield();
      for (std::size_t i = 0; i < kRemoteInboundLimit; ++i)
        enqueue_remote_inbound(RemoteInbound{nullptr, "telegram:flood", "x", {}, std::nullopt});
    });
    answer(loop, "approve");
    flood.join();
    (void)take_remote_inbound();
    EXPECT_EQ(sent_messages().size(), 2u);
    EXPECT_FALSE(remote::is_turn_initiator(*runtime_, source, "7"));
  }
}

TEST(TelegramPollPause, FailuresBackOffAndAGoodReplyEndsTheWait) {
  using std::chrono::milliseconds;
  const struct {
    milliseconds previous;
    TelegramPollOutcome outcome;
    milliseconds next;
  } cases[] = {
      {milliseconds(0), TelegramPollOutcome::Good, milliseconds(0)},
      {milliseconds(8000), TelegramPollOutcome::Good, milliseconds(0)},
      {milliseconds(0), TelegramPollOutcome::Failed, milliseconds(1000)},
      {milliseconds(1000), TelegramPollOutcome::Refused, milliseconds(2000)},
      {milliseconds(16000), TelegramPollOutcome::Failed, milliseconds(30000)},
      {milliseconds(30000), TelegramPollOutcome::Failed, milliseconds(30000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.previous.count());
    EXPECT_EQ(telegram_poll_pause(c.previous, c.outcome), c.next);
  }
}

TEST(TelegramBotMenu, StartComesFirstThenTheMenuNamesInByteOrder) {
  std::vector<std::string> names;
  for (const auto& entry : telegram_bot_menu(i18n::en_us_tag())) {
    names.push_back(entry.name);
    EXPECT_FALSE(entry.description.empty()) << entry.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"start", "abort", "agent", "agents", "checkpoint", "clear", "compact",
                                             "continue", "delegate", "help", "mcp", "mode", "new", "org", "pair",
                                             "plan", "planmode", "room", "search", "skill", "status", "steer",
                                             "team", "tools", "topics", "wf"}));
}

TEST(TelegramBotMenu, TheSyncPostsTheMenuOnceAndLogsTheOutcome) {
  ScriptedHttpServer server;
  zelt::testing::ScopedEnv base{"ZELT_TELEGRAM_API_BASE", server.url("")};
  const http::HttpClient client = remote::testing::direct_bot_client();
  server.push(ScriptedResponse::json(200, R"({"ok":true,"result":true})"));
  sync_telegram_bot_commands(client, "menu-token");
  server.push(ScriptedResponse::json(500, R"({"ok":false})"));
  sync_telegram_bot_commands(client, "menu-token");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/botmenu-token/setMyCommands");
  const json body = json::parse(requests[0].body);
  ASSERT_EQ(body.size(), 1u);
  ASSERT_EQ(body["commands"].size(), 26u);
  EXPECT_EQ(body["commands"][0]["command"], "start");
  EXPECT_EQ(body["commands"][0].size(), 2u);
  EXPECT_EQ(remote::testing::bot_log_count("已同步 26 条 Bot 命令菜单"), 1u);
  EXPECT_EQ(remote::testing::bot_log_count("setMyCommands HTTP 500"), 1u);

  // A failed request says why, without the address (which holds the token).
  zelt::testing::ScopedEnv closed{"ZELT_TELEGRAM_API_BASE", "http://127.0.0.1:1"};
  sync_telegram_bot_commands(client, "menu-token");
  EXPECT_EQ(remote::testing::bot_log_count("setMyCommands 失败: "), 1u);
  EXPECT_EQ(remote::testing::bot_log_count("menu-token"), 0u);
}

}  // namespace
}  // namespace zelt::remote_http
