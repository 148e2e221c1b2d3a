// The chat-platform callbacks through the real `zelt-agent serve`: POST /wechat on the main server
// acknowledges whatever it gets and logs why a message was dropped; a signed WhatsApp callback to
// the remote listener ends with the chat's answer at a loopback Graph API, a signed Slack event
// with the model's adapted answer at a loopback chat.postMessage; a callback sent again, re-signed
// or retried by Slack runs no second turn, and refused ones leave no trace; a remote port another
// program holds costs only the listener.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/remote/callback_checks.hpp"
#include "ai/remote/remote_cursors.hpp"
#include "ai/secret_guard/binary_text.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;

class PlatformCallbacks : public Serve {
 protected:
  // Starts serve with the remote listener on a free port, or on `taken_port` (another program
  // holds it, so the listener is not awaited).
  void start_serving(std::optional<std::uint16_t> taken_port = std::nullopt) {
    const json profiles = json::array({{{"id", "up"}, {"name", "Upstream"}, {"base_url", upstream_.url("/v1")}, {"context_window_tokens", kScriptedModelWindowTokens},
                                        {"api_key", "sk-test"}, {"model", "m-1"}, {"enabled", true}, {"priority", 0}}});
    main_ = "http://127.0.0.1:" + std::to_string(free_loopback_port());
    remote_ = "http://127.0.0.1:" + std::to_string(taken_port.value_or(free_loopback_port()));
    const std::vector<std::pair<std::string, std::string>> settings = {
        {"enabled", "true"}, {"api_profiles", profiles.dump()}, {"active_api_id", "up"},
        {"task.intent_classifier.mode", "off"}, {"remote_enabled", "true"}, {"http_enabled", "true"},
        {"remote_port", remote_.substr(remote_.rfind(':') + 1)}, {"whatsapp_api_token", "wa-secret"},
        {"wechat_callback_token", "wx-tok"}, {"slack_bot_token", "xoxb-it"}, {"slack_signing_secret", "slack-sec"}};
    for (const auto& [key, value] : settings) {
      const RunResult set = run({"config", "set", key, value});
      ASSERT_EQ(set.exit_code, 0) << key << ": " << set.err;
    }
    extra_env_["ZELT_WHATSAPP_API_BASE"] = graph_.url();
    // The Slack bot's polling finds its token refused and stays idle; the callbacks' replies are
    // what reaches chat.postMessage.
    slack_.answer_target("auth.test", http::testing::ScriptedResponse::json(200, R"({"ok":false})"));
    extra_env_["ZELT_SLACK_API_BASE"] = slack_.url("/api");
    ASSERT_NO_FATAL_FAILURE(start({"--bind", main_.substr(7)}, main_));
    if (taken_port) return;
    ASSERT_TRUE(eventually([&] {
      const auto r = get(remote_ + "/webhook/whatsapp");
      return r && r->status == 403;
    })) << "the remote listener never answered on " << remote_;
  }
  void TearDown() override {
    if (server_) interrupt();
    Serve::TearDown();
  }
  std::string log_text() const { return read_all(data_dir() / "logs" / "zelt-agent.log"); }
  // A Slack event body signed at `at` (now by default) as Slack signs it, with `more` headers.
  std::expected<http::HttpResponse, http::TransportError> post_slack(const std::string& body,
                                                                     std::optional<std::int64_t> at = std::nullopt,
                                                                     http::Headers more = {}) const {
    const std::string stamp = std::to_string(at.value_or(remote::callback_clock_now()));
    const std::string signature =
        "v0=" + secret_guard::hex_encode_lower(remote::hmac_sha256("slack-sec", "v0:" + stamp + ":" + body));
    http::Headers headers = {{"X-Slack-Request-Timestamp", stamp}, {"X-Slack-Signature", signature}};
    headers.insert(headers.end(), more.begin(), more.end());
    return post_to_remote("/webhook/slack", std::move(headers), body);
  }
  std::expected<http::HttpResponse, http::TransportError> post_whatsapp(const std::string& body) const {
    return post_to_remote(
        "/webhook/whatsapp",
        {{"X-Hub-Signature-256", "sha256=" + secret_guard::hex_encode_lower(remote::hmac_sha256("wa-secret", body))}},
        body);
  }
  // The requests of `server` whose target is `target`.
  static std::vector<http::testing::RecordedRequest> requests_to(const http::testing::ScriptedHttpServer& server,
                                                                 std::string_view target) {
    std::vector<http::testing::RecordedRequest> out;
    for (const auto& recorded : server.requests())
      if (recorded.target == target) out.push_back(recorded);
    return out;
  }
  // How often `text` stands as a user message in the stored conversations.
  int user_messages_with(const std::string& text) const {
    int count = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(data_dir() / "ai" / "conversations", ec)) {
      const std::string name = entry.path().filename().string();
      if (!name.ends_with(".json") || name == "index.json") continue;
      const json snapshot = json::parse(read_all(entry.path()), nullptr, false);
      if (!snapshot.is_object() || !snapshot.contains("api_messages")) continue;
      for (const json& message : snapshot["api_messages"])
        if (message.value("role", "") == "user" && message.contains("content") &&
            message["content"].dump().find(text) != std::string::npos)
          ++count;
    }
    return count;
  }
  // The ids the callbacks of `platform` recorded in the seen-message record.
  std::string recorded_ids(std::string_view platform) const {
    const json file = json::parse(read_all(data_dir() / "ai" / "remote_cursors.json"), nullptr, false);
    const std::string key = remote::remote_cursor_key(platform, remote::kCallbackSeenAccount);
    std::string ids;
    if (file.is_object() && file.contains("seen") && file["seen"].contains(key))
      for (const json& seen : file["seen"][key]) ids += seen.value("id", "") + " ";
    return ids;
  }
  // A JSON callback to the remote listener with the platform's signature headers.
  std::expected<http::HttpResponse, http::TransportError> post_to_remote(const std::string& path,
                                                                         http::Headers headers,
                                                                         const std::string& body) const {
    http::HttpRequest request;
    request.method = http::Method::Post;
    request.url = remote_ + path;
    request.headers = std::move(headers);
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = body;
    return http::HttpClient().send(request);
  }

  http::testing::ScriptedHttpServer upstream_;
  http::testing::ScriptedHttpServer graph_;
  http::testing::ScriptedHttpServer slack_;
  std::string main_;
  std::string remote_;
};

TEST_F(PlatformCallbacks, WechatPostWithAnEmptyBodyIsAcknowledgedAndLogged) {
  ASSERT_NO_FATAL_FAILURE(start_serving());
  const auto r = post_json(main_ + "/wechat", "");
  ASSERT_TRUE(r) << r.error().full_text();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "success");
  EXPECT_TRUE(eventually([&] { return log_text().find("回调签名校验失败，丢弃消息") != std::string::npos; }))
      << log_text();
}

TEST_F(PlatformCallbacks, ASignedWhatsappMessageIsAnsweredAtTheGraphApi) {
  ASSERT_NO_FATAL_FAILURE(start_serving());
  upstream_.push(http::testing::text_reply("hello from the model"));
  graph_.push(http::testing::ScriptedResponse::json(200, R"({"messages":[{"id":"wamid.1"}]})"));
  const std::string body =
      R"({"entry":[{"changes":[{"value":{"metadata":{"phone_number_id":"P9"},)"
      R"("messages":[{"from":"4915","id":"m1","text":{"body":"hi there"}}]}}]}]})";
  const std::string signature = "sha256=" + secret_guard::hex_encode_lower(remote::hmac_sha256("wa-secret", body));
  const auto r = post_to_remote("/webhook/whatsapp", {{"X-Hub-Signature-256", signature}}, body);
  ASSERT_TRUE(r) << r.error().full_text();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "OK");
  ASSERT_TRUE(graph_.wait_for_requests(1, std::chrono::seconds(60))) << log_text();
  const auto posted = graph_.requests().front();
  EXPECT_EQ(posted.target, "/v21.0/P9/messages");
  EXPECT_EQ(posted.header("Authorization").value_or(""), "Bearer wa-secret");
  const json sent = json::parse(posted.body);
  EXPECT_EQ(sent.at("to"), "4915");
  // An unknown WhatsApp user must pair first: the pairing gate answers the chat itself with the
  // request, which is what reaches the platform (the model is not asked), and the user waits in
  // the pairing file.
  EXPECT_EQ(sent.at("text").at("body"), "🔐 需配对。id: whatsapp:4915\n管理员发：/pair 或 /pair whatsapp:4915")
      << posted.body;
  EXPECT_TRUE(upstream_.requests().empty());
  const json pairing = json::parse(read_all(data_dir() / "ai" / "telegram_pairing.json"));
  EXPECT_EQ(pairing.at("pending"), json::array({"whatsapp:4915"}));
}

TEST_F(PlatformCallbacks, ARemotePortInUseIsOneErrorLineAndTheServerRunsOn) {
  const ForeignListener taken;
  ASSERT_NO_FATAL_FAILURE(start_serving(taken.port()));
  EXPECT_TRUE(eventually([&] {
    return log_text().find("端口 " + std::to_string(taken.port()) + " 绑定失败: ") != std::string::npos;
  })) << log_text();
  const auto r = post_json(main_ + "/wechat", "");
  ASSERT_TRUE(r) << r.error().full_text();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(log_text().find("API 已启动: http://"), std::string::npos) << log_text();
}

TEST_F(PlatformCallbacks, ASignedSlackEventIsAnsweredAtChatPostMessage) {
  ASSERT_NO_FATAL_FAILURE(start_serving());
  upstream_.push(http::testing::text_reply("**Sure**, here it is"));
  slack_.push_for_target("chat.postMessage", http::testing::ScriptedResponse::json(200, R"({"ok":true})"));
  const std::string body = R"({"event_id":"Ev9","event":{"type":"message","text":"hi slack","channel":"C42"}})";
  const std::string now = std::to_string(remote::callback_clock_now());
  const std::string signature =
      "v0=" + secret_guard::hex_encode_lower(remote::hmac_sha256("slack-sec", "v0:" + now + ":" + body));
  const auto r =
      post_to_remote("/webhook/slack", {{"X-Slack-Request-Timestamp", now}, {"X-Slack-Signature", signature}}, body);
  ASSERT_TRUE(r) << r.error().full_text();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "OK");
  const auto posted = [&]() -> std::optional<http::testing::RecordedRequest> {
    for (const auto& recorded : slack_.requests())
      if (recorded.target == "/api/chat.postMessage") return recorded;
    return std::nullopt;
  };
  ASSERT_TRUE(eventually([&] { return posted().has_value(); })) << log_text();
  EXPECT_EQ(posted()->header("Authorization").value_or(""), "Bearer xoxb-it");
  EXPECT_EQ(json::parse(posted()->body), (json{{"channel", "C42"}, {"text", "Sure, here it is"}})) << posted()->body;
  ASSERT_EQ(upstream_.requests().size(), 1u);
  EXPECT_NE(upstream_.requests()[0].body.find("hi slack"), std::string::npos);
}

TEST_F(PlatformCallbacks, ARepeatedSlackEventRunsOneTurnAndRefusalsLeaveNoTrace) {
  ASSERT_NO_FATAL_FAILURE(start_serving());
  upstream_.push(http::testing::text_reply("first answer"));
  upstream_.push(http::testing::text_reply("second answer"));
  slack_.answer_target("chat.postMessage", http::testing::ScriptedResponse::json(200, R"({"ok":true})"));
  const std::string event = R"({"event_id":"Ev9","event":{"type":"message","text":"hi slack","channel":"C42"}})";
  const std::int64_t now = remote::callback_clock_now();
  // The same request three times, the last re-signed a second later, while the first turn may
  // still run: each is acknowledged.
  for (const std::int64_t at : {now, now, now + 1}) {
    const auto r = post_slack(event, at);
    ASSERT_TRUE(r) << r.error().full_text();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "OK");
  }
  // Slack's retry of another event, a forged signature and a stale time stamp.
  const std::string other = R"({"event_id":"Ev10","event":{"type":"message","text":"zq retried 55","channel":"C42"}})";
  const auto retry = post_slack(other, std::nullopt, {{"X-Slack-Retry-Num", "1"}, {"X-Slack-Retry-Reason", "http_timeout"}});
  ASSERT_TRUE(retry);
  EXPECT_EQ(retry->status, 200);
  const std::string refused = R"({"event_id":"Ev11","event":{"type":"message","text":"zq refused 77","channel":"C42"}})";
  const auto forged = post_to_remote(
      "/webhook/slack", {{"X-Slack-Request-Timestamp", std::to_string(now)}, {"X-Slack-Signature", "v0=00"}}, refused);
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged->status, 403);
  const auto stale = post_slack(refused, now - 301);
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->status, 403);
  ASSERT_TRUE(eventually([&] { return requests_to(slack_, "/api/chat.postMessage").size() >= 1; })) << log_text();

  // A new message afterwards is the second turn: none of the deliveries above queued another.
  const auto next = post_slack(R"({"event_id":"Ev12","event":{"type":"message","text":"next one","channel":"C42"}})");
  ASSERT_TRUE(next);
  ASSERT_TRUE(eventually([&] { return requests_to(slack_, "/api/chat.postMessage").size() >= 2; })) << log_text();
  const auto posted = requests_to(slack_, "/api/chat.postMessage");
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(json::parse(posted[0].body).at("text"), "first answer");
  EXPECT_EQ(json::parse(posted[1].body).at("text"), "second answer");
  ASSERT_EQ(upstream_.requests().size(), 2u);
  EXPECT_EQ(upstream_.requests()[0].body.find("zq retried 55"), std::string::npos);
  EXPECT_EQ(upstream_.requests()[1].body.find("zq refused 77"), std::string::npos);
  ASSERT_TRUE(eventually([&] { return user_messages_with("next one") == 1; }));
  EXPECT_EQ(user_messages_with("hi slack"), 1);
  EXPECT_EQ(user_messages_with("zq retried 55"), 0);
  EXPECT_EQ(user_messages_with("zq refused 77"), 0);
  EXPECT_EQ(recorded_ids("slack"), "event:Ev9 event:Ev12 ");
  EXPECT_NE(log_text().find("Slack 重试投递（X-Slack-Retry-Num=1），已确认，不再处理"), std::string::npos);
}

TEST_F(PlatformCallbacks, AWhatsappMessageSentTwiceIsAnsweredOnce) {
  // The sender is paired, so the model answers.
  fs::create_directories(data_dir() / "ai");
  write_file(data_dir() / "ai" / "telegram_pairing.json", R"({"approved":["whatsapp:4915"],"pending":[]})");
  ASSERT_NO_FATAL_FAILURE(start_serving());
  upstream_.push(http::testing::text_reply("answer one"));
  upstream_.push(http::testing::text_reply("answer two"));
  graph_.push(http::testing::ScriptedResponse::json(200, R"({"messages":[{"id":"wamid.1"}]})"));
  graph_.push(http::testing::ScriptedResponse::json(200, R"({"messages":[{"id":"wamid.2"}]})"));
  const auto message = [](const std::string& id, const std::string& text) {
    return R"({"entry":[{"changes":[{"value":{"metadata":{"phone_number_id":"P9"},"messages":[{"from":"4915","id":")" +
           id + R"(","text":{"body":")" + text + R"("}}]}}]}]})";
  };
  for (int i = 0; i < 2; ++i) {
    const auto r = post_whatsapp(message("m1", "hi there"));
    ASSERT_TRUE(r) << r.error().full_text();
    EXPECT_EQ(r->status, 200);
  }
  ASSERT_TRUE(graph_.wait_for_requests(1, std::chrono::seconds(60))) << log_text();
  ASSERT_TRUE(post_whatsapp(message("m2", "and more")));
  ASSERT_TRUE(graph_.wait_for_requests(2, std::chrono::seconds(60))) << log_text();
  const auto sent = graph_.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(json::parse(sent[0].body).at("text").at("body"), "answer one");
  EXPECT_EQ(json::parse(sent[1].body).at("text").at("body"), "answer two");
  EXPECT_EQ(upstream_.requests().size(), 2u);
  ASSERT_TRUE(eventually([&] { return user_messages_with("and more") == 1; }));
  EXPECT_EQ(user_messages_with("hi there"), 1);
  EXPECT_EQ(recorded_ids("whatsapp"), "msg:m1 msg:m2 ");
}

}  // namespace
}  // namespace zelt::testing
