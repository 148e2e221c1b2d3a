// The platform callbacks over real HTTP on loopback: the listener with the callback rows, a
// consumer of the inbound queue in place of the agent, and loopback servers speaking the
// platforms' reply APIs where a reply is posted.
#include "ai/remote/http/platform_callbacks.hpp"

#include <atomic>
#include <map>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/core/local_certificates.hpp"
#include "ai/remote/callback_checks.hpp"
#include "ai/remote/http/remote_inbound_queue.hpp"
#include "ai/remote/http/testing_listener.hpp"
#include "ai/remote/platform_replies.hpp"
#include "ai/remote/remote_cursors.hpp"
#include "ai/remote/testing/ed25519_pair.hpp"
#include "ai/remote/testing/wecom_seal.hpp"
#include "ai/remote/wecom_callback.hpp"
#include "ai/secret_guard/binary_text.hpp"
#include "ai/session/remote_runtime.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/http/http_client.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "log/log.hpp"

namespace zelt::remote_http {
namespace {

using testing::raw_exchange;

std::string callback_post(std::string_view target, std::string_view headers, std::string_view body) {
  return "POST " + std::string(target) + " HTTP/1.1\r\n" + std::string(headers) +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

std::string callback_log_text() { return zelt::testing::read_file(log::main_log_path()); }

std::string callback_now() { return std::to_string(remote::callback_clock_now()); }

// The queue's consumer: records each message and answers it with "re: " and its text.
class CallbackQueueWorker {
 public:
  CallbackQueueWorker() {
    set_remote_worker_running(true);
    thread_ = std::thread([this] {
      while (!stop_) {
        for (RemoteInbound& message : take_remote_inbound_within(std::chrono::milliseconds(20))) {
          (void)message.reply->send("re: " + message.text);
          const std::lock_guard lock(mu_);
          seen_.push_back(message.source + "|" + message.text + "|" + message.message_id.value_or("-"));
        }
      }
    });
  }
  ~CallbackQueueWorker() {
    stop_ = true;
    thread_.join();
    set_remote_worker_running(false);
  }
  std::vector<std::string> seen() {
    const std::lock_guard lock(mu_);
    return seen_;
  }
  // Waits (bounded) until `count` messages were taken.
  std::vector<std::string> seen_at_least(std::size_t count) {
    for (int i = 0; i < 250 && seen().size() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return seen();
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<std::string> seen_;
  std::thread thread_;
};

class PlatformCallbackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static const bool added = [] {
      for (auto& row : platform_callback_routes()) add_remote_route(std::move(row));
      return true;
    }();
    (void)added;
    port_ = testing::start_test_listener();
  }
  void SetUp() override {
    log::ensure_log_initialized();
    ASSERT_NE(port_, 0);
    testing::change_test_config([](config::AiConfig& c) { c.remote = config::RemoteSettings{}; });
    (void)take_remote_inbound();
    // Each test starts with an empty seen-message record: ids repeat between tests.
    std::filesystem::remove(remote::remote_cursors_path());
  }
  // The ids the platform's callbacks recorded in the seen-message record.
  static std::vector<std::string> recorded_ids(std::string_view platform) {
    std::vector<std::string> ids;
    const remote::CursorStore store = remote::load_remote_cursors();
    const auto found = store.seen.find(remote::remote_cursor_key(platform, remote::kCallbackSeenAccount));
    if (found != store.seen.end())
      for (const auto& seen : found->second) ids.push_back(seen.id);
    return ids;
  }
  static inline std::uint16_t port_ = 0;
};

TEST_F(PlatformCallbackTest, SlackEventsAreQueuedAndBotsAndForgeriesAreNot) {
  testing::change_test_config([](config::AiConfig& c) { c.remote.slack_signing_secret = "slack-sec"; });
  CallbackQueueWorker worker;
  const auto signed_post = [](std::string_view body, std::string_view more_headers = "") {
    const std::string now = callback_now();
    const std::string signature =
        "v0=" + secret_guard::hex_encode_lower(remote::hmac_sha256("slack-sec", "v0:" + now + ":" + std::string(body)));
    return callback_post("/webhook/slack",
                         "X-Slack-Request-Timestamp: " + now + "\r\nX-Slack-Signature: " + signature + "\r\n" +
                             std::string(more_headers),
                         body);
  };
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nOK";
  const std::string event = R"({"event_id":"Ev1","event":{"text":"hello","channel":"C9"}})";
  // The same request sent again, and the same event signed anew: acknowledged, handed on once.
  const std::string first = signed_post(event);
  EXPECT_EQ(raw_exchange(port_, first), ok);
  EXPECT_EQ(raw_exchange(port_, first), ok);
  EXPECT_EQ(raw_exchange(port_, signed_post(event)), ok);
  // Slack's own retry of an event is acknowledged without being handed on.
  EXPECT_EQ(raw_exchange(port_, signed_post(R"({"event_id":"Ev2","event":{"text":"again","channel":"C9"}})",
                                            "X-Slack-Retry-Num: 1\r\nX-Slack-Retry-Reason: http_timeout\r\n")),
            ok);
  EXPECT_EQ(raw_exchange(port_, signed_post(R"({"event":{"text":"beep","channel":"C9","bot_id":"B1"}})")), ok);
  EXPECT_EQ(raw_exchange(port_, signed_post(R"({"challenge":"ch-1","event":{"text":"x","channel":"C9"}})")),
            json_reply("HTTP/1.1 200 OK", R"({"challenge":"ch-1"})"));
  // A forged and a stale request are refused and leave no record: the same event, signed, is then
  // handed on.
  const std::string later = R"({"event_id":"Ev3","event":{"text":"later","channel":"C9"}})";
  const std::string forged = callback_post(
      "/webhook/slack", "X-Slack-Request-Timestamp: " + callback_now() + "\r\nX-Slack-Signature: v0=00\r\n", later);
  EXPECT_EQ(raw_exchange(port_, forged), json_reply("HTTP/1.1 403 Forbidden", R"({"error":"Slack 签名不匹配","ok":false})"));
  const std::string stale_time = std::to_string(remote::callback_clock_now() - 301);
  const std::string stale = callback_post(
      "/webhook/slack",
      "X-Slack-Request-Timestamp: " + stale_time + "\r\nX-Slack-Signature: v0=" +
          secret_guard::hex_encode_lower(remote::hmac_sha256("slack-sec", "v0:" + stale_time + ":" + later)) + "\r\n",
      later);
  EXPECT_EQ(raw_exchange(port_, stale),
            json_reply("HTTP/1.1 403 Forbidden", R"({"error":"请求时间戳超出允许窗口（可能是重放）","ok":false})"));
  EXPECT_EQ(recorded_ids("slack"), std::vector<std::string>{"event:Ev1"});
  EXPECT_EQ(raw_exchange(port_, "POST /webhook/slack HTTP/1.1\r\nContent-Length: 0\r\n\r\n"),
            "HTTP/1.1 400 Bad Request\r\n\r\n");
  EXPECT_EQ(raw_exchange(port_, "POST /webhook/slack HTTP/1.1\r\nContent-Length: 65537\r\n\r\n"),
            "HTTP/1.1 400 Bad Request\r\n\r\n");
  EXPECT_EQ(raw_exchange(port_, signed_post(later)), ok);
  // The queue keeps its order: a repeat handed on would stand before the last message.
  EXPECT_EQ(worker.seen_at_least(2),
            (std::vector<std::string>{"slack:C9|hello|event:Ev1", "slack:C9|later|event:Ev3"}));
  EXPECT_EQ(recorded_ids("slack"), (std::vector<std::string>{"event:Ev1", "event:Ev3"}));
  const std::string log_text = callback_log_text();
  EXPECT_NE(log_text.find("回调拒绝: Slack 签名不匹配"), std::string::npos);
  EXPECT_EQ(log_text.find("slack-sec"), std::string::npos);
}

TEST_F(PlatformCallbackTest, DiscordPingsAndDeferredCommands) {
  const remote::testing::Ed25519Pair pair;
  testing::change_test_config([&](config::AiConfig& c) { c.remote.discord_public_key = pair.public_key_hex(); });
  const auto signed_post = [&](std::string_view body) {
    return callback_post("/webhook/discord",
                         "X-Signature-Ed25519: " + pair.sign_hex("1700000000" + std::string(body)) +
                             "\r\nX-Signature-Timestamp: 1700000000\r\n",
                         body);
  };
  CallbackQueueWorker worker;
  EXPECT_EQ(raw_exchange(port_, signed_post(R"({"type":1})")), json_reply("HTTP/1.1 200 OK", R"({"type":1})"));
  EXPECT_EQ(raw_exchange(port_, callback_post("/webhook/discord", "", R"({"type":1})")),
            "HTTP/1.1 401 Unauthorized\r\n\r\n");
  EXPECT_EQ(raw_exchange(port_, signed_post(R"({"type":2,"data":{"name":"other","options":[{"value":"x"}]}})")),
            "HTTP/1.1 200 OK\r\n\r\n");
  EXPECT_EQ(raw_exchange(port_, signed_post(R"({"type":2,"data":{"name":"ai","options":[{"value":""}]}})")),
            "HTTP/1.1 200 OK\r\n\r\n");
  const std::string command = R"({"type":2,"id":"I7","channel_id":"D1","data":{"name":"ai","options":[{"value":"hi"}]}})";
  // An interaction delivered twice gets the same deferral and is handed on once.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(raw_exchange(port_, signed_post(command)), json_reply("HTTP/1.1 200 OK", R"({"type":5})"));
  EXPECT_EQ(raw_exchange(port_, signed_post(R"({"type":2,"data":{"name":"chat","options":[{"value":"yo"}]}})")),
            json_reply("HTTP/1.1 200 OK", R"({"type":5})"));
  EXPECT_EQ(worker.seen_at_least(2), (std::vector<std::string>{"discord:D1|hi|interaction:I7", "discord:|yo|-"}));
}

TEST_F(PlatformCallbackTest, SlackAndDiscordRepliesReachTheirPlatforms) {
  const remote::testing::Ed25519Pair pair;
  testing::change_test_config([&](config::AiConfig& c) {
    c.remote.slack_signing_secret = "slack-sec";
    c.remote.slack_bot_token = " xoxb-7 ";
    c.remote.discord_public_key = pair.public_key_hex();
  });
  http::testing::ScriptedHttpServer platform;
  platform.push_for_target("/api/chat.postMessage", http::testing::ScriptedResponse::json(200, R"({"ok":true})"));
  platform.push_for_target("/messages/@original", http::testing::ScriptedResponse::json(200, R"({"id":"m"})"));
  const zelt::testing::ScopedEnv slack("ZELT_SLACK_API_BASE", platform.url("/api"));
  const zelt::testing::ScopedEnv discord("ZELT_DISCORD_API_BASE", platform.url());
  CallbackQueueWorker worker;
  const std::string slack_body = R"({"event_id":"Ev2","event":{"text":"**hi**","channel":"C3"}})";
  const std::string now = callback_now();
  const std::string slack_signature = "v0=" + secret_guard::hex_encode_lower(remote::hmac_sha256(
                                                  "slack-sec", "v0:" + now + ":" + slack_body));
  (void)raw_exchange(port_, callback_post("/webhook/slack",
                                          "X-Slack-Request-Timestamp: " + now + "\r\nX-Slack-Signature: " +
                                              slack_signature + "\r\n",
                                          slack_body));
  const std::string discord_body =
      R"({"type":2,"id":"I9","channel_id":"D2","application_id":"A9","token":"itok",)"
      R"("data":{"name":"ai","options":[{"value":"yo"}]}})";
  (void)raw_exchange(port_, callback_post("/webhook/discord",
                                          "X-Signature-Ed25519: " + pair.sign_hex("1700000000" + discord_body) +
                                              "\r\nX-Signature-Timestamp: 1700000000\r\n",
                                          discord_body));
  ASSERT_TRUE(platform.wait_for_requests(2, std::chrono::seconds(10)));
  std::map<std::string, http::testing::RecordedRequest> by_target;
  for (const auto& request : platform.requests()) by_target.emplace(request.target, request);
  const auto& slack_post = by_target.at("/api/chat.postMessage");
  EXPECT_EQ(slack_post.header("Authorization").value_or(""), "Bearer xoxb-7");
  EXPECT_EQ(nlohmann::json::parse(slack_post.body), nlohmann::json({{"channel", "C3"}, {"text", "re: hi"}}));
  const auto& discord_patch = by_target.at("/api/v10/webhooks/A9/itok/messages/@original");
  EXPECT_EQ(discord_patch.method, "PATCH");
  EXPECT_EQ(nlohmann::json::parse(discord_patch.body), nlohmann::json({{"content", "re: yo"}}));
}

TEST_F(PlatformCallbackTest, TwoWhatsappMessagesGiveTwoRepliesAtTheGraphApi) {
  http::testing::ScriptedHttpServer graph;
  graph.push(http::testing::ScriptedResponse::json(200, R"({"messages":[{"id":"w1"}]})"));
  graph.push(http::testing::ScriptedResponse::json(200, R"({"messages":[{"id":"w2"}]})"));
  ::setenv("ZELT_WHATSAPP_API_BASE", graph.url().c_str(), 1);
  testing::change_test_config([](config::AiConfig& c) {
    c.remote.whatsapp_api_token = "graph-token";
    c.remote.whatsapp_app_secret = "meta-secret";
  });
  CallbackQueueWorker worker;
  const std::string body =
      R"({"entry":[{"changes":[{"value":{"metadata":{"phone_number_id":"P1"},"messages":[)"
      R"({"from":"491","id":"m1","text":{"body":"one"}},{"from":"492","id":"m2","text":{"body":"two"}},)"
      R"({"from":"493","type":"image"}]}},{"value":{"statuses":[]}}]}]})";
  const std::string signature = "sha256=" + secret_guard::hex_encode_lower(remote::hmac_sha256("meta-secret", body));
  EXPECT_EQ(raw_exchange(port_, callback_post("/webhook/whatsapp", "X-Hub-Signature-256: " + signature + "\r\n", body)),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nOK");
  ASSERT_TRUE(graph.wait_for_requests(2, std::chrono::seconds(10)));
  std::vector<std::string> posted;
  for (const auto& request : graph.requests()) {
    EXPECT_EQ(request.target, "/v21.0/P1/messages");
    EXPECT_EQ(request.header("Authorization").value_or(""), "Bearer graph-token");
    const auto sent = nlohmann::json::parse(request.body);
    posted.push_back(sent.at("to").get<std::string>() + ":" + sent.at("text").at("body").get<std::string>());
    EXPECT_EQ(sent.at("messaging_product"), "whatsapp");
  }
  std::sort(posted.begin(), posted.end());
  EXPECT_EQ(posted, (std::vector<std::string>{"491:re: one", "492:re: two"}));
  EXPECT_EQ(worker.seen().size(), 2u);
  // A forged body is refused with the check's message; the same callback sent again is
  // acknowledged and hands nothing on, and a new message after them is the third one taken.
  EXPECT_EQ(raw_exchange(port_, callback_post("/webhook/whatsapp", "X-Hub-Signature-256: sha256=00\r\n", body)),
            json_reply("HTTP/1.1 403 Forbidden", R"({"error":"WhatsApp 签名不匹配","ok":false})"));
  EXPECT_EQ(raw_exchange(port_, callback_post("/webhook/whatsapp", "X-Hub-Signature-256: " + signature + "\r\n", body)),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nOK");
  const std::string third =
      R"({"entry":[{"changes":[{"value":{"metadata":{"phone_number_id":"P1"},"messages":[)"
      R"({"from":"491","id":"m3","text":{"body":"three"}}]}}]}]})";
  graph.push(http::testing::ScriptedResponse::json(200, R"({"messages":[{"id":"w3"}]})"));
  EXPECT_EQ(raw_exchange(port_, callback_post("/webhook/whatsapp",
                                              "X-Hub-Signature-256: sha256=" +
                                                  secret_guard::hex_encode_lower(remote::hmac_sha256("meta-secret", third)) +
                                                  "\r\n",
                                              third)),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nOK");
  const auto taken = worker.seen_at_least(3);
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[2], "whatsapp:491|three|msg:m3");
  EXPECT_EQ(recorded_ids("whatsapp"), (std::vector<std::string>{"msg:m1", "msg:m2", "msg:m3"}));
  ::unsetenv("ZELT_WHATSAPP_API_BASE");
}

TEST_F(PlatformCallbackTest, WhatsappSubscriptionHandshake) {
  testing::change_test_config([](config::AiConfig& c) { c.remote.whatsapp_api_token = "vt"; });
  const std::string refused = "HTTP/1.1 403 Forbidden\r\n\r\n";
  struct Case {
    std::string query;
    std::string answer;
  };
  const Case cases[] = {
      {"?hub.mode=subscribe&hub.verify_token=vt&hub.challenge=c%201", plain_text_reply("c%201")},
      {"?hub.mode=SUBSCRIBE&hub.verify_token=vt&hub.challenge=c", refused},
      {"?hub.mode=subscribe&hub.verify_token=vx&hub.challenge=c", refused},
      {"?hub.mode=subscribe&hub.verify_token=vt", refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(raw_exchange(port_, "GET /webhook/whatsapp" + c.query + " HTTP/1.1\r\n\r\n"), c.answer);
  }
  // Its own verify token wins over the API token.
  testing::change_test_config([](config::AiConfig& c) { c.remote.whatsapp_verify_token = "own"; });
  EXPECT_EQ(raw_exchange(port_, "GET /webhook/whatsapp?hub.mode=subscribe&hub.verify_token=vt&hub.challenge=c HTTP/1.1\r\n\r\n"),
            refused);
}

TEST_F(PlatformCallbackTest, LarkEventsAndTheirToken) {
  testing::change_test_config([](config::AiConfig& c) { c.remote.lark_verification_token = "lvt"; });
  CallbackQueueWorker worker;
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nOK";
  EXPECT_EQ(raw_exchange(port_, callback_post("/webhook/lark", "", R"({"token":"lvt","challenge":"c2"})")),
            json_reply("HTTP/1.1 200 OK", R"({"challenge":"c2"})"));
  EXPECT_EQ(raw_exchange(port_, callback_post("/webhook/lark", "", R"({"token":"bad","challenge":"c2"})")),
            "HTTP/1.1 403 Forbidden\r\n\r\n");
  const std::string event =
      R"({"header":{"token":"lvt","event_id":"E5"},"event":{"message":{"chat_id":" oc1 ","message_type":"text",)"
      R"("content":"{\"text\":\"@_user_1 hello\"}"}}})";
  EXPECT_EQ(raw_exchange(port_, callback_post("/webhook/lark", "", event)), ok);
  EXPECT_EQ(raw_exchange(port_, callback_post("/webhook/lark", "", event)), ok);
  EXPECT_EQ(raw_exchange(port_, callback_post("/webhook/lark", "", R"({"header":{"token":"lvt"},"event":{"message":)"
                                                                    R"({"chat_id":"oc1","message_type":"image","content":"x"}}})")),
            ok);
  // The event delivered twice is handed on once: the next event follows it directly in the queue.
  std::string next = event;
  next.replace(next.find("E5"), 2, "E6");
  EXPECT_EQ(raw_exchange(port_, callback_post("/webhook/lark", "", next)), ok);
  EXPECT_EQ(worker.seen_at_least(2), (std::vector<std::string>{"lark:oc1|hello|event:E5", "lark:oc1|hello|event:E6"}));
}

TEST(PlatformCallbackTexts, LarkMentionsQueriesAndReplyHandles) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {{"@_user_1 hello", "hello"},
                        {"mail a@b.com now", "mail a@b.com now"},
                        {"hi @_all", "hi"},
                        {"@ alone", "@ alone"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(strip_lark_mentions(c.in), c.out);
  }
  EXPECT_EQ(remote::query_param("/wechat?a=1&echostr=x%2By&b", "echostr"), "x%2By");
  EXPECT_EQ(remote::query_param("/wechat?a=1&b", "b"), "");
  EXPECT_EQ(remote::query_param("/wechat?a=1?b=2", "b"), std::nullopt);
  EXPECT_EQ(remote::query_param("/wechat", "a"), std::nullopt);
  EXPECT_EQ(lark_message_text(R"({"event":{"message":{"chat_id":"c","content":"plain"}}})"),
            (std::pair<std::string, std::string>{"c", "plain"}));
  EXPECT_EQ(lark_message_text(R"({"event":{"message":{"chat_id":" ","content":"plain"}}})"), std::nullopt);
  EXPECT_EQ(discord_interaction_reply_handle(R"({"application_id":" A ","token":"T"})"),
            (std::pair<std::string, std::string>{"A", "T"}));
  EXPECT_EQ(discord_interaction_reply_handle(R"({"application_id":"A"})"), std::nullopt);
}

TEST_F(PlatformCallbackTest, WecomUrlCheckAnswersOnlyASignedEcho) {
  testing::change_test_config([](config::AiConfig& c) {
    c.remote.wechat_callback_token = "tok";
    c.remote.wechat_encoding_aes_key = remote::testing::wecom_test_aes_key();
  });
  const std::string sealed = remote::testing::wecom_seal_message("echo-plain");
  const std::string signature = remote::wecom_signature("tok", "1700000000", "n0", sealed);
  const std::string answer = raw_exchange(
      port_, "GET /wechat?msg_signature=" + signature + "&timestamp=1700000000&nonce=n0&echostr=" + sealed +
                 " HTTP/1.1\r\n\r\n");
  EXPECT_EQ(answer,
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-Content-Type-Options: nosniff\r\nContent-Length: 10\r\n\r\n"
            "echo-plain");
  // An unsigned echo is never reflected.
  EXPECT_EQ(raw_exchange(port_, "GET /wechat?echostr=%3Cscript%3E HTTP/1.1\r\n\r\n"),
            "HTTP/1.1 400 Bad Request\r\n\r\nverify failed");
}

TEST_F(PlatformCallbackTest, WecomMessagesAreDecryptedAndAnswered) {
  // The reply goes out through a server speaking the WeCom API, as the configured application.
  http::testing::ScriptedHttpServer wecom_api;
  wecom_api.answer_target("/cgi-bin/gettoken",
                          http::testing::ScriptedResponse::json(200, R"({"errcode":0,"access_token":"wt"})"));
  wecom_api.answer_target("/cgi-bin/message/send", http::testing::ScriptedResponse::json(200, R"({"errcode":0})"));
  const zelt::testing::ScopedEnv wecom_base("ZELT_WECOM_API_BASE", wecom_api.url());
  testing::change_test_config([](config::AiConfig& c) {
    c.remote.wechat_callback_token = "tok";
    c.remote.wechat_encoding_aes_key = remote::testing::wecom_test_aes_key();
    c.remote.wechat_corp_id = "corp";
    c.remote.wechat_agent_secret = "agent-secret";
    c.remote.wechat_agent_id = 1000002;
  });
  const std::string now = callback_now();
  const std::string message = "<xml><FromUserName><![CDATA[zhang]]></FromUserName><Content><![CDATA[你好]]></Content>"
                              "<MsgId>77</MsgId></xml>";
  const std::string sealed = remote::testing::wecom_seal_message(message);
  const std::string body = "<xml><Encrypt><![CDATA[" + sealed + "]]></Encrypt></xml>";
  const std::string query =
      "/wechat?msg_signature=" + remote::wecom_signature("tok", now, "n1", sealed) + "&timestamp=" + now + "&nonce=n1";
  const std::string success = "HTTP/1.1 200 OK\r\n\r\nsuccess";
  // A POST matches "/wechat" exactly: with a query it is another target.
  EXPECT_EQ(raw_exchange(port_, callback_post(query, "", body)), "HTTP/1.1 404 Not Found\r\n\r\n");
  remote::handle_wecom_callback(body, query);
  const auto sent_message = [&]() -> std::optional<nlohmann::json> {
    for (const auto& request : wecom_api.requests())
      if (request.target.starts_with("/cgi-bin/message/send")) return nlohmann::json::parse(request.body);
    return std::nullopt;
  };
  for (int i = 0; i < 500 && !sent_message(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto sent = sent_message();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->at("touser"), "zhang");
  EXPECT_EQ(sent->at("agentid"), 1000002);
  EXPECT_FALSE(sent->at("text").at("content").get<std::string>().empty());
  // Unsigned, stale and repeated deliveries are acknowledged and dropped.
  EXPECT_EQ(raw_exchange(port_, callback_post("/wechat", "", body)), success);
  remote::handle_wecom_callback(body, query);
  const std::string stale = std::to_string(remote::callback_clock_now() - 301);
  remote::handle_wecom_callback(body, "/wechat?msg_signature=" + remote::wecom_signature("tok", stale, "n1", sealed) +
                                          "&timestamp=" + stale + "&nonce=n1");
  const std::string log_text = callback_log_text();
  EXPECT_NE(log_text.find("回调签名校验失败，丢弃消息"), std::string::npos);
  EXPECT_NE(log_text.find("重复的回调消息，已忽略: msg:77"), std::string::npos);
  EXPECT_NE(log_text.find("请求时间戳超出允许窗口（可能是重放）"), std::string::npos);
}

TEST(PlatformReplies, LarkTokenIsFetchedOnceForTwoSends) {
  http::testing::ScriptedHttpServer open_api;
  open_api.push(http::testing::ScriptedResponse::json(200, R"({"tenant_access_token":"t-1","expire":7200})"));
  open_api.push(http::testing::ScriptedResponse::json(200, R"({"code":0})"));
  open_api.push(http::testing::ScriptedResponse::json(200, R"({"code":99,"msg":"bad chat"})"));
  ::setenv("ZELT_LARK_API_BASE", open_api.url().c_str(), 1);
  EXPECT_EQ(remote::send_lark_text("app", "sec", " ", "x").error().message, "缺少 chat_id，无法回复");
  EXPECT_EQ(remote::send_lark_text("app", " ", "oc", "x").error().message, "未配置 lark_app_id / lark_app_secret");
  EXPECT_TRUE(remote::send_lark_text(" app ", "sec", " oc1 ", "hello").has_value());
  EXPECT_EQ(remote::send_lark_text("app", "sec", "oc1", "again").error().message, "飞书 API 返回错误: bad chat");
  const auto requests = open_api.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/open-apis/auth/v3/tenant_access_token/internal");
  EXPECT_EQ(nlohmann::json::parse(requests[0].body), (nlohmann::json{{"app_id", "app"}, {"app_secret", "sec"}}));
  EXPECT_EQ(requests[1].target, "/open-apis/im/v1/messages?receive_id_type=chat_id");
  EXPECT_EQ(requests[1].header("Authorization").value_or(""), "Bearer t-1");
  EXPECT_EQ(nlohmann::json::parse(requests[1].body),
            (nlohmann::json{{"receive_id", "oc1"}, {"msg_type", "text"}, {"content", R"({"text":"hello"})"}}));
  EXPECT_EQ(requests[2].header("Authorization").value_or(""), "Bearer t-1");
  ::unsetenv("ZELT_LARK_API_BASE");
}

// The bodies the loopback DingTalk robot received.
struct DingtalkRobotLog {
  std::mutex mu;
  std::vector<std::string> bodies;
};
DingtalkRobotLog& dingtalk_robot_log() {
  static DingtalkRobotLog log;
  return log;
}

TEST(PlatformReplies, DingtalkRepliesGoOnlyToItsDomainsOverHttps) {
  log::ensure_log_initialized();
  static const bool added = [] {
    add_remote_route({"POST", "/robot/reply", RemoteMatch::Exact, [](const RemoteRequest& r, RemoteStream& s) {
                        const std::lock_guard lock(dingtalk_robot_log().mu);
                        dingtalk_robot_log().bodies.push_back(r.body);
                        s.write_all(json_reply("HTTP/1.1 200 OK", R"({"errcode":0})"));
                      }});
    return true;
  }();
  (void)added;
  zelt::testing::ScopedTempDir dir;
  auto authority = core::make_certificate(core::CertificateRole::Authority, {});
  ASSERT_TRUE(authority);
  auto server = core::make_certificate(core::CertificateRole::Server, {"localhost"}, &*authority);
  ASSERT_TRUE(server);
  const auto ca = dir.path() / "ca.pem";
  const auto cert = dir.path() / "server.pem";
  const auto key = dir.path() / "server.key";
  zelt::testing::write_file(ca, authority->certificate_pem());
  zelt::testing::write_file(cert, server->certificate_pem() + authority->certificate_pem());
  zelt::testing::write_file(key, server->private_key_pem());
  const std::uint16_t port = testing::start_test_listener({}, cert.string(), key.string());
  ASSERT_NE(port, 0);
  http::HttpClientOptions options;
  options.proxy.mode = http::ProxyMode::None;
  options.tls.ca_file = ca;
  const http::HttpClient client(options);
  ::setenv("ZELT_DINGTALK_REPLY_DOMAIN", "localhost", 1);
  testing::change_test_config([](config::AiConfig& c) { c.web_search.fetch_ssrf_allowlist = {"localhost"}; });
  const auto reply_to = [&](const std::string& address) {
    auto channel = std::make_shared<base::Channel<std::string>>();
    (void)channel->send("pong");
    remote::dingtalk_reply_worker(channel, address, client);
  };
  const std::string port_text = std::to_string(port);
  reply_to("https://localhost:" + port_text + "/robot/reply");
  reply_to("https://127.0.0.1:" + port_text + "/robot/reply");
  reply_to("https://localhost@127.0.0.1:" + port_text + "/robot/reply");
  {
    const std::lock_guard lock(dingtalk_robot_log().mu);
    ASSERT_EQ(dingtalk_robot_log().bodies.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(dingtalk_robot_log().bodies[0]),
              (nlohmann::json{{"msgtype", "text"}, {"text", {{"content", "pong"}}}}));
  }
  EXPECT_NE(zelt::testing::read_file(log::main_log_path())
                .find("拒绝向非钉钉域名回复（疑似 SSRF）: https://127.0.0.1:" + port_text + "/robot/reply"),
            std::string::npos);
  // A DingTalk host that resolves to an internal address is refused by the address guard.
  testing::change_test_config([](config::AiConfig& c) { c.web_search.fetch_ssrf_allowlist = {}; });
  reply_to("https://localhost:" + port_text + "/robot/reply");
  {
    const std::lock_guard lock(dingtalk_robot_log().mu);
    EXPECT_EQ(dingtalk_robot_log().bodies.size(), 1u);
  }
  ::unsetenv("ZELT_DINGTALK_REPLY_DOMAIN");
}

}  // namespace
}  // namespace zelt::remote_http
