// The chat-platform callbacks through the real `zelt-agent serve`: POST /wechat on the main server
// acknowledges whatever it gets and logs why a message was dropped; a signed WhatsApp callback to
// the remote listener ends with the chat's answer at a loopback Graph API, a signed Slack event
// with the model's adapted answer at a loopback chat.postMessage; a remote port another program
// holds costs only the listener.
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
    const json profiles = json::array({{{"id", "up"}, {"name", "Upstream"}, {"base_url", upstream_.url("/v1")},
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

}  // namespace
}  // namespace zelt::testing
