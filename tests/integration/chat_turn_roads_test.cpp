// What a chat user of IRC, Slack and Matrix sees of the turns of the real `zelt-agent serve`
// (a scripted model; a real IRC server, and loopback stand-ins of the Slack Web API and a Matrix
// homeserver): a message sent while a turn runs is told it is queued and is answered after that
// turn, leaving no pending entry in the durable inbox; a call that needs the user's approval asks
// in the chat, "1" runs it and "2" refuses it; a message holding a secret is answered with the
// vault notice once. And with WeCom configured, the access token is asked for at start and again
// before it expires.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/inbox/inbox_journal.hpp"
#include "ai/remote/testing/irc_server.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using http::testing::Gate;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using http::testing::text_reply;
using http::testing::tool_reply;
using http::testing::WaitFor;
using nlohmann::json;
using ::testing::HasSubstr;

// The texts of the entries of `source`'s inbox journal that are still pending.
std::vector<std::string> pending_inbox_texts(const fs::path& data_dir, std::string_view source) {
  const auto replay = inbox::load_inbox_journal(inbox::inbox_journal_path(data_dir / "ai" / "inbox", source));
  EXPECT_TRUE(replay) << replay.error().detail;
  std::vector<std::string> pending;
  if (!replay) return pending;
  for (const auto& [id, entry] : replay->entries)
    if (entry.status == inbox::InboxStatus::Pending) pending.push_back(entry.text);
  return pending;
}

// The model's first reply held until `gate` opens.
ScriptedResponse held_reply(const std::shared_ptr<Gate>& gate, const std::string& text) {
  ScriptedResponse reply = text_reply(text);
  reply.before_head.push_back(WaitFor{gate});
  return reply;
}

// The last message of a model request's body.
json last_message(const std::string& body) { return json::parse(body).at("messages").back(); }

// A chat of one platform as its user sees it.
class ChatUser {
 public:
  virtual ~ChatUser() = default;
  // Sends `text` to the bot.
  virtual void say(const std::string& text) = 0;
  // The next message of the bot that contains `part` (any, for ""), those before it passed over.
  virtual std::optional<std::string> bot_says(const std::string& part) = 0;
};

// `serve` with the scripted model and the given settings; the chat turns' tests.
class ChatTurnRoads : public Serve {
 protected:
  void TearDown() override {
    if (server_) interrupt();
    Serve::TearDown();
  }
  std::string log_text() const { return read_all(data_dir() / "logs" / "zelt-agent.log"); }

  void configure(const std::vector<std::pair<std::string, std::string>>& settings) {
    const json profiles = json::array({{{"id", "up"}, {"name", "Upstream"}, {"base_url", model_.url("/v1")}, {"context_window_tokens", kScriptedModelWindowTokens},
                                        {"api_key", "sk-test"}, {"model", "m-1"}, {"enabled", true}, {"priority", 0}}});
    std::vector<std::pair<std::string, std::string>> all = {{"enabled", "true"},
                                                            {"api_profiles", profiles.dump()},
                                                            {"active_api_id", "up"},
                                                            {"task.intent_classifier.mode", "off"},
                                                            {"default_workspace", workspace_.string()}};
    all.insert(all.end(), settings.begin(), settings.end());
    fs::create_directories(workspace_);
    for (const auto& [key, value] : all) {
      const RunResult set = run({"config", "set", key, value});
      ASSERT_EQ(set.exit_code, 0) << key << ": " << set.err;
    }
  }
  void serve() {
    const std::string main = "http://127.0.0.1:" + std::to_string(free_loopback_port());
    ASSERT_NO_FATAL_FAILURE(start({"--bind", main.substr(7)}, main));
  }
  // The chat turns' requests of the model (those that offer tools), in order.
  std::vector<std::string> turn_requests() const {
    std::vector<std::string> bodies;
    for (const auto& request : model_.requests())
      if (request.body.find("\"tools\"") != std::string::npos) bodies.push_back(request.body);
    return bodies;
  }
  bool wait_for_turn_requests(std::size_t count) const {
    for (int i = 0; i < 1200; ++i) {
      if (turn_requests().size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // A second message while the first one's turn runs: told it is queued, answered after the first,
  // nothing left pending in the inbox of `source`.
  void check_queued_message_answered_after_the_turn(ChatUser& chat, std::string_view source) {
    const auto gate = std::make_shared<Gate>();
    model_.push(held_reply(gate, "first answer"));
    model_.push(text_reply("meeting noted"));
    chat.say("how is the build");
    ASSERT_TRUE(wait_for_turn_requests(1)) << log_text();
    chat.say("明天3点提醒我开会");
    ASSERT_TRUE(chat.bot_says("📋「明天3点提醒我开会」已在任务队列中，当前任务/工具轮次后继续")) << log_text();
    gate->open();
    ASSERT_TRUE(chat.bot_says("first answer")) << log_text();
    ASSERT_TRUE(chat.bot_says("meeting noted")) << log_text();
    const auto requests = turn_requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_THAT(last_message(requests[1]).dump(), HasSubstr("明天3点提醒我开会"));
    EXPECT_THAT(pending_inbox_texts(data_dir(), source), ::testing::IsEmpty());
  }

  // A call that needs approval asks in the chat; "1" runs it, "2" refuses it and stops the turn
  // without an earlier answer said again.
  void check_confirmation_asked_and_answered_in_the_chat(ChatUser& chat) {
    model_.push(tool_reply("call_1", "write_file", R"({"path":"notes.txt","content":"hello"})"));
    model_.push(text_reply("written"));
    chat.say("write the notes");
    const auto question = chat.bot_says("⏳");
    ASSERT_TRUE(question) << log_text();
    chat.say("1");
    ASSERT_TRUE(chat.bot_says("written")) << log_text();
    auto requests = turn_requests();
    ASSERT_EQ(requests.size(), 2u);
    json tool = last_message(requests[1]);
    EXPECT_EQ(tool.at("role"), "tool");
    EXPECT_THAT(tool.at("content").get<std::string>(), ::testing::Not(HasSubstr("用户拒绝执行")));
    EXPECT_EQ(read_all(workspace_ / "notes.txt"), "hello");

    model_.push(tool_reply("call_2", "write_file", R"({"path":"notes.txt","content":"again"})"));
    chat.say("write them again");
    ASSERT_TRUE(chat.bot_says("⏳")) << log_text();
    chat.say("2");
    ASSERT_TRUE(chat.bot_says("🚫 已拒绝「write_file」")) << log_text();
    model_.push(text_reply("you are welcome"));
    chat.say("thanks");
    const auto next = chat.bot_says("");
    ASSERT_TRUE(next) << log_text();
    EXPECT_THAT(*next, HasSubstr("you are welcome")) << "no earlier answer said again before it";
    EXPECT_EQ(turn_requests().size(), 4u);
    EXPECT_THAT(log_text(), HasSubstr("用户拒绝: `write_file`"));
    EXPECT_EQ(read_all(workspace_ / "notes.txt"), "hello");
  }

  fs::path workspace_ = data_dir() / "work";
  ScriptedHttpServer model_;
};

// ---- IRC ----

class IrcChat : public ChatUser {
 public:
  IrcChat(std::uint16_t port, std::string channel) : user_(port, "alice"), channel_(std::move(channel)) {}
  void say(const std::string& text) override { user_.send("PRIVMSG " + channel_ + " :@zbot " + text); }
  std::optional<std::string> bot_says(const std::string& part) override {
    const auto line = user_.wait_for(
        [&](const std::string& l) { return l.starts_with(":zbot!") && l.find(part) != std::string::npos; },
        std::chrono::seconds(60));
    if (!line) return std::nullopt;
    return line->substr(line->find(" :") + 2);
  }
  remote::testing::TestIrcUser& user() { return user_; }

 private:
  remote::testing::TestIrcUser user_;
  std::string channel_;
};

class IrcChatTurns : public ChatTurnRoads {
 protected:
  void SetUp() override {
    ChatTurnRoads::SetUp();
    if (!remote::testing::irc_server_installed()) GTEST_SKIP() << "ngircd is not installed (scripts/setup installs it)";
    irc_.emplace();
    ASSERT_NO_FATAL_FAILURE(configure({{"irc_enabled", "true"},
                                       {"irc_server", "127.0.0.1"},
                                       {"irc_port", std::to_string(irc_->port())},
                                       {"irc_nick", "zbot"},
                                       {"irc_channel", "#dev"}}));
    ASSERT_NO_FATAL_FAILURE(serve());
    chat_.emplace(irc_->port(), "#dev");
    chat_->user().send("JOIN #dev");
    ASSERT_TRUE(chat_->user().wait_for_member("#dev", "zbot", std::chrono::seconds(60))) << log_text();
  }

  std::optional<remote::testing::TestIrcServer> irc_;
  std::optional<IrcChat> chat_;
};

TEST_F(IrcChatTurns, AMessageQueuedDuringATurnIsAnsweredAfterIt) {
  check_queued_message_answered_after_the_turn(*chat_, "irc:alice");
}

TEST_F(IrcChatTurns, AConfirmationIsAskedInTheChannelAndAnsweredThere) {
  check_confirmation_asked_and_answered_in_the_chat(*chat_);
}

TEST_F(IrcChatTurns, ASecretInAMessageIsToldOnceWithTheVaultNotice) {
  const std::string secret = "sk-live-4f9a2c7e1b8d3f6a0e5c9b2d7a4f1e8c";
  model_.push(text_reply("noted"));
  model_.push(text_reply("still here"));
  model_.push(text_reply("pong"));
  chat_->say("DEPLOY_API_KEY=" + secret);
  ASSERT_TRUE(chat_->bot_says("noted")) << log_text();
  const auto notice = chat_->bot_says("");
  ASSERT_TRUE(notice) << log_text();
  EXPECT_THAT(*notice, HasSubstr("🔐 检测到疑似密钥并已暂存保险箱：sg_"));
  ASSERT_TRUE(chat_->bot_says("（在桌面端或 Web 管理页的保险箱中可查看/删除）")) << log_text();
  chat_->say("are you there");
  ASSERT_TRUE(chat_->bot_says("still here")) << log_text();
  chat_->say("ping");
  const auto next = chat_->bot_says("");
  ASSERT_TRUE(next) << log_text();
  EXPECT_EQ(*next, "pong") << "the notice is told once";
  ASSERT_FALSE(turn_requests().empty());
  EXPECT_THAT(turn_requests()[0], ::testing::Not(HasSubstr(secret))) << "the model sees the vault reference";
}

TEST_F(IrcChatTurns, ACallTheSettingsRefuseAnywayIsRefusedWithoutAsking) {
  model_.push(tool_reply("call_1", "run_shell_command", R"({"command":"curl -sO https://example.org/tool.tgz"})"));
  model_.push(text_reply("downloads are switched off"));
  chat_->say("fetch the tool");
  const auto next = chat_->bot_says("");
  ASSERT_TRUE(next) << log_text();
  EXPECT_EQ(*next, "downloads are switched off") << "no question before the answer";
  const auto requests = turn_requests();
  ASSERT_EQ(requests.size(), 2u);
  const json tool = last_message(requests[1]);
  EXPECT_EQ(tool.at("role"), "tool");
  EXPECT_THAT(tool.at("content").get<std::string>(), HasSubstr("wget/curl 未授权"));
}

// ---- Slack (polling the Web API) ----

// A chat whose bot speaks by requests to a fake of its platform: each request whose target holds
// `target_part` is one message of the bot, its JSON body's `text_key` the text.
class RecordedChat : public ChatUser {
 public:
  RecordedChat(ScriptedHttpServer& api, std::string target_part, std::string text_key)
      : api_(api), target_part_(std::move(target_part)), text_key_(std::move(text_key)) {}
  std::optional<std::string> bot_says(const std::string& part) override {
    for (int i = 0; i < 1200; ++i) {
      std::vector<std::string> sent;
      for (const auto& request : api_.requests())
        if (request.target.find(target_part_) != std::string::npos)
          sent.push_back(json::parse(request.body).value(text_key_, ""));
      while (read_ < sent.size()) {
        const std::string text = sent[read_++];
        if (text.find(part) != std::string::npos) return text;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

 protected:
  ScriptedHttpServer& api_;
  int said_ = 0;

 private:
  std::string target_part_;
  std::string text_key_;
  std::size_t read_ = 0;
};

// The bot's messages are the fake's chat.postMessage requests; the user's come with its next
// conversations.history answer.
class SlackChat : public RecordedChat {
 public:
  explicit SlackChat(ScriptedHttpServer& api) : RecordedChat(api, "chat.postMessage", "text") {}
  void say(const std::string& text) override {
    const std::string ts = "1700000" + std::to_string(100 + ++said_) + ".000100";
    api_.push_for_target("conversations.history",
                         ScriptedResponse::json(200, json({{"ok", true},
                                                           {"messages", json::array({{{"ts", ts},
                                                                                      {"user", "U1"},
                                                                                      {"text", text}}})}})
                                                         .dump()));
  }
};

class SlackChatTurns : public ChatTurnRoads {
 protected:
  void SetUp() override {
    ChatTurnRoads::SetUp();
    const auto ok = [](json body) { return ScriptedResponse::json(200, body.dump()); };
    slack_.answer_target("auth.test", ok({{"ok", true}}));
    slack_.answer_target("conversations.list", ok({{"ok", true}, {"channels", json::array({{{"id", "C1"}}})}}));
    slack_.answer_target("conversations.history", ok({{"ok", true}, {"messages", json::array()}}));
    slack_.answer_target("chat.postMessage", ok({{"ok", true}}));
    extra_env_["ZELT_SLACK_API_BASE"] = slack_.url("");
    ASSERT_NO_FATAL_FAILURE(configure({{"slack_enabled", "true"}, {"slack_bot_token", "xoxb-test-token"}}));
    ASSERT_NO_FATAL_FAILURE(serve());
  }

  ScriptedHttpServer slack_;
  SlackChat chat_{slack_};
};

TEST_F(SlackChatTurns, AMessageQueuedDuringATurnIsAnsweredAfterIt) {
  check_queued_message_answered_after_the_turn(chat_, "slack:C1");
}

TEST_F(SlackChatTurns, AConfirmationIsAskedInTheChannelAndAnsweredThere) {
  check_confirmation_asked_and_answered_in_the_chat(chat_);
}

// ---- Matrix (the client-server API's /sync) ----

// The bot's messages are the fake homeserver's room sends; the user's come with its next sync.
class MatrixChat : public RecordedChat {
 public:
  explicit MatrixChat(ScriptedHttpServer& homeserver) : RecordedChat(homeserver, "/send/m.room.message", "body") {}
  void say(const std::string& text) override {
    const std::string n = std::to_string(++said_);
    const json event = {{"type", "m.room.message"},
                        {"sender", "@alice:hs"},
                        {"event_id", "$e" + n},
                        {"content", {{"msgtype", "m.text"}, {"body", text}}}};
    api_.push_for_target(
        "/sync", ScriptedResponse::json(
                     200, json({{"next_batch", "b" + n},
                                {"rooms", {{"join", {{"!r:hs", {{"timeline", {{"events", json::array({event})}}}}}}}}}})
                              .dump()));
  }
};

class MatrixChatTurns : public ChatTurnRoads {
 protected:
  void SetUp() override {
    ChatTurnRoads::SetUp();
    // A sync with nothing new answers after a moment, as a long poll does.
    ScriptedResponse quiet = ScriptedResponse::json(200, json({{"next_batch", "b0"}}).dump());
    quiet.before_head.push_back(http::testing::Pause{std::chrono::milliseconds(200)});
    homeserver_.answer_target("/sync", quiet);
    homeserver_.answer_target("/send/m.room.message", ScriptedResponse::json(200, R"({"event_id":"$sent"})"));
    ASSERT_NO_FATAL_FAILURE(configure({{"matrix_enabled", "true"},
                                       {"matrix_homeserver", homeserver_.url("/")},
                                       {"matrix_access_token", "syt-test-token"},
                                       {"matrix_user_id", "@zbot:hs"}}));
    ASSERT_NO_FATAL_FAILURE(serve());
  }

  ScriptedHttpServer homeserver_;
  MatrixChat chat_{homeserver_};
};

TEST_F(MatrixChatTurns, AMessageQueuedDuringATurnIsAnsweredAfterIt) {
  check_queued_message_answered_after_the_turn(chat_, "matrix:!r:hs");
}

TEST_F(MatrixChatTurns, AConfirmationIsAskedInTheRoomAndAnsweredThere) {
  check_confirmation_asked_and_answered_in_the_chat(chat_);
}

// ---- WeCom ----

TEST_F(ChatTurnRoads, TheWecomBotKeepsItsAccessTokenFresh) {
  ScriptedHttpServer wecom;
  // A token that lasts 4 seconds: it is asked for again before it runs out.
  wecom.answer_target("/cgi-bin/gettoken", ScriptedResponse::json(200, R"({"errcode":0,"access_token":"wt-1","expires_in":4})"));
  extra_env_["ZELT_WECOM_API_BASE"] = wecom.url("");
  ASSERT_NO_FATAL_FAILURE(configure({{"wechat_enabled", "true"},
                                     {"wechat_corp_id", "corp-1"},
                                     {"wechat_agent_secret", "agent-secret-1"},
                                     {"wechat_agent_id", "1000002"}}));
  ASSERT_NO_FATAL_FAILURE(serve());
  ASSERT_TRUE(wecom.wait_for_requests(2, std::chrono::seconds(60))) << log_text();
  const auto requests = wecom.requests();
  for (const auto& request : requests)
    EXPECT_EQ(request.target, "/cgi-bin/gettoken?corpid=corp-1&corpsecret=agent-secret-1");
  const std::string log = log_text();
  EXPECT_THAT(log, HasSubstr("企业微信 bot 启动中…"));
  EXPECT_THAT(log, HasSubstr("企业微信 bot 已启动（token 管理线程）"));
  EXPECT_THAT(log, HasSubstr("已尝试启动: 企业微信"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("agent-secret-1")));
}

}  // namespace
}  // namespace zelt::testing
