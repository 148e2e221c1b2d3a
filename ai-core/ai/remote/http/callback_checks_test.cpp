// The origin checks of the platform callbacks, against the messages the peers receive. They live
// beside the callbacks because the `verify_` forms read the listener tests' configuration.
#include "ai/remote/callback_checks.hpp"

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ai/remote/http/testing_listener.hpp"
#include "ai/remote/testing/ed25519_pair.hpp"
#include "ai/secret_guard/binary_text.hpp"

namespace zelt::remote {
namespace {

using remote_http::testing::change_test_config;

constexpr std::int64_t kChecksNow = 1'700'000'000;

std::string checks_hex(std::string_view bytes) { return secret_guard::hex_encode_lower(bytes); }

std::string checks_message(const Result<void>& result) { return result ? "ok" : result.error().message; }

std::string slack_signature_of(std::string_view secret, std::string_view timestamp, std::string_view body) {
  return "v0=" + checks_hex(hmac_sha256(secret, "v0:" + std::string(timestamp) + ":" + std::string(body)));
}

TEST(CallbackChecksTest, HmacAndItsHexForms) {
  // RFC 4231 test case 2.
  EXPECT_EQ(checks_hex(hmac_sha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  const std::string tag = checks_hex(hmac_sha256("k", "m"));
  std::string upper = tag;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {{tag, true},          {upper, true},       {"  " + tag + "\n", true},  {"", false},
                        {tag.substr(1), false}, {tag + "0", false}, {tag.substr(2) + "zz", false},
                        {tag.substr(0, 62), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(verify_hmac_sha256_hex("k", "m", c.text), c.ok);
  }
}

TEST(CallbackChecksTest, FindHeaderSkipsEmptyLinesAndIgnoresCase) {
  const std::string block = "Host: x\r\nX-Slack-Signature:   \r\nno colon here\r\nx-slack-SIGNATURE: v0=ab \r\n";
  EXPECT_EQ(find_header(block, "X-Slack-Signature"), "v0=ab");
  EXPECT_EQ(find_header(block, "host"), "x");
  EXPECT_EQ(find_header(block, "x-missing"), std::nullopt);
}

TEST(CallbackChecksTest, SlackRequests) {
  const std::string body = R"({"type":"event_callback"})";
  const std::string now = std::to_string(kChecksNow);
  const std::string good = slack_signature_of("sec", now, body);
  struct Case {
    std::string timestamp;
    std::string signature;
    std::string message;
  };
  const Case cases[] = {
      {now, good, "ok"},
      {std::to_string(kChecksNow - 300), slack_signature_of("sec", std::to_string(kChecksNow - 300), body), "ok"},
      {std::to_string(kChecksNow + 300), slack_signature_of("sec", std::to_string(kChecksNow + 300), body), "ok"},
      {std::to_string(kChecksNow - 301), slack_signature_of("sec", std::to_string(kChecksNow - 301), body),
       "请求时间戳超出允许窗口（可能是重放）"},
      {std::to_string(kChecksNow + 301), slack_signature_of("sec", std::to_string(kChecksNow + 301), body),
       "请求时间戳超出允许窗口（可能是重放）"},
      // A leading plus is read, and signed without it.
      {"+" + now, good, "ok"},
      {"1.7e9", good, "X-Slack-Request-Timestamp 缺失或非数字"},
      {"", good, "X-Slack-Request-Timestamp 缺失或非数字"},
      {"-", good, "X-Slack-Request-Timestamp 缺失或非数字"},
      {"99999999999999999999", good, "X-Slack-Request-Timestamp 缺失或非数字"},
      {"-9223372036854775808", good, "请求时间戳超出允许窗口（可能是重放）"},
      {now, good.substr(3), "X-Slack-Signature 格式应为 `v0=<hex>`"},
      {now, "v1=" + good.substr(3), "X-Slack-Signature 格式应为 `v0=<hex>`"},
      {now, "v0=", "Slack 签名不匹配"},
      {now, good.substr(0, good.size() - 1), "Slack 签名不匹配"},
      {now, good.substr(0, good.size() - 1) + "g", "Slack 签名不匹配"},
      {now, slack_signature_of("other", now, body), "Slack 签名不匹配"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timestamp + " " + c.signature);
    EXPECT_EQ(checks_message(check_slack_request("sec", c.timestamp, c.signature, body, kChecksNow)), c.message);
  }
}

TEST(CallbackChecksTest, SlackRefusalsComeInTheirOrder) {
  change_test_config([](config::AiConfig& c) { c.remote.slack_signing_secret = "  "; });
  EXPECT_EQ(checks_message(verify_slack_signature("X-Slack-Signature: v0=aa\n", "{}")),
            "未配置 slack_signing_secret，无法校验回调来源（请在设置中填写 Slack Signing Secret 后重试）");
  change_test_config([](config::AiConfig& c) { c.remote.slack_signing_secret = " sec "; });
  EXPECT_EQ(checks_message(verify_slack_signature("", "{}")), "缺少 X-Slack-Request-Timestamp");
  EXPECT_EQ(checks_message(verify_slack_signature("X-Slack-Request-Timestamp: 1\n", "{}")), "缺少 X-Slack-Signature");
  EXPECT_EQ(checks_message(verify_slack_signature("X-Slack-Request-Timestamp: 1\nX-Slack-Signature: v0=00\n", "{}")),
            "请求时间戳超出允许窗口（可能是重放）");
}

TEST(CallbackChecksTest, DingtalkSigns) {
  const auto sign_of = [](std::string_view secret, std::int64_t at) {
    return secret_guard::base64_encode(hmac_sha256(secret, std::to_string(at) + "\n" + std::string(secret)));
  };
  const std::string good = sign_of("ding", kChecksNow);
  std::string unpadded = good;
  while (unpadded.ends_with('=')) unpadded.pop_back();
  ASSERT_NE(unpadded, good);
  struct Case {
    std::string timestamp;
    std::string sign;
    std::string message;
  };
  const Case cases[] = {
      {std::to_string(kChecksNow), good, "ok"},
      {std::to_string(kChecksNow), " " + good + " ", "ok"},
      {std::to_string(kChecksNow), unpadded, "钉钉签名不匹配"},
      {std::to_string(kChecksNow), sign_of("other", kChecksNow), "钉钉签名不匹配"},
      {std::to_string(kChecksNow + 301), sign_of("ding", kChecksNow + 301), "请求时间戳超出允许窗口（可能是重放）"},
      {"12a", good, "timestamp 缺失或非数字"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timestamp + " " + c.sign);
    EXPECT_EQ(checks_message(check_dingtalk_sign("ding", c.timestamp, c.sign, kChecksNow)), c.message);
  }

  change_test_config([](config::AiConfig& c) { c.remote.dingtalk_secret = ""; });
  EXPECT_EQ(checks_message(verify_dingtalk_signature("{}")),
            "未配置 dingtalk_secret，无法校验回调来源（请在设置中填写钉钉机器人加签密钥后重试）");
  change_test_config([](config::AiConfig& c) { c.remote.dingtalk_secret = "ding"; });
  EXPECT_TRUE(checks_message(verify_dingtalk_signature("not json")).starts_with("请求体不是 JSON: "));
  EXPECT_EQ(checks_message(verify_dingtalk_signature(R"({"timestamp":1700000000,"sign":"abc"})")),
            "缺少 timestamp / sign 字段");
  EXPECT_EQ(checks_message(verify_dingtalk_signature(R"({"timestamp":"1700000000"})")), "缺少 timestamp / sign 字段");
}

TEST(CallbackChecksTest, WhatsappSignatures) {
  const std::string body = R"({"entry":[]})";
  const std::string good = "sha256=" + checks_hex(hmac_sha256("app", body));
  struct Case {
    std::string signature;
    std::string message;
  };
  const Case cases[] = {
      {good, "ok"},
      {"sha256=", "WhatsApp 签名不匹配"},
      {"sha1=" + good.substr(7), "X-Hub-Signature-256 格式应为 `sha256=<hex>`"},
      {"sha25", "X-Hub-Signature-256 格式应为 `sha256=<hex>`"},
      {"sha256=" + checks_hex(hmac_sha256("other", body)), "WhatsApp 签名不匹配"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature);
    EXPECT_EQ(checks_message(check_hub_signature("app", c.signature, body)), c.message);
  }

  // The app secret falls back to the API token, as files of earlier versions keep it.
  change_test_config([](config::AiConfig& c) {
    c.remote.whatsapp_api_token = "app";
    c.remote.whatsapp_app_secret = "";
  });
  EXPECT_EQ(checks_message(verify_whatsapp_signature("X-Hub-Signature-256: " + good + "\n", body)), "ok");
  EXPECT_EQ(checks_message(verify_whatsapp_signature("", body)), "缺少 X-Hub-Signature-256");
  change_test_config([](config::AiConfig& c) { c.remote.whatsapp_app_secret = "own"; });
  EXPECT_EQ(checks_message(verify_whatsapp_signature("X-Hub-Signature-256: " + good + "\n", body)),
            "WhatsApp 签名不匹配");
  change_test_config([](config::AiConfig& c) {
    c.remote.whatsapp_app_secret = "";
    c.remote.whatsapp_api_token = "";
  });
  EXPECT_EQ(checks_message(verify_whatsapp_signature("X-Hub-Signature-256: " + good + "\n", body)),
            "未配置 whatsapp_api_token，无法校验回调来源（请在设置中填写 App Secret 后重试）");
}

TEST(CallbackChecksTest, WecomSignatureIgnoresOrder) {
  const std::string one = wecom_signature("tok", "1700000000", "n0", "enc");
  EXPECT_EQ(one.size(), 40u);
  EXPECT_EQ(one.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(wecom_signature("enc", "n0", "tok", "1700000000"), one);
  EXPECT_EQ(wecom_signature("1700000000", "enc", "n0", "tok"), one);
  EXPECT_NE(wecom_signature("tok", "1700000000", "n1", "enc"), one);
}

TEST(CallbackChecksTest, LarkTokenForms) {
  change_test_config([](config::AiConfig& c) { c.remote.lark_verification_token = " vt "; });
  struct Case {
    std::string body;
    bool ok;
  };
  const Case cases[] = {
      {R"({"header":{"token":"vt"}})", true},
      {R"({"token":"vt","challenge":"c"})", true},
      // The schema 2.0 header wins over a top-level token.
      {R"({"header":{"token":"no"},"token":"vt"})", false},
      {R"({"header":{},"token":"vt"})", true},
      {R"({"header":{"token":5},"token":"vt"})", false},
      {R"({"token":"vt2"})", false},
      {R"({"token":""})", false},
      {R"({})", false},
      {"not json", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(verify_lark_token(c.body), c.ok);
  }
  change_test_config([](config::AiConfig& c) { c.remote.lark_verification_token = ""; });
  EXPECT_FALSE(verify_lark_token(R"({"token":""})"));
}

TEST(CallbackChecksTest, DiscordInteractionsUnderAKeyPairMadeHere) {
  const remote::testing::Ed25519Pair pair;
  const auto sign = [&](std::string_view message) { return pair.sign_hex(message); };
  change_test_config([&](config::AiConfig& c) { c.remote.discord_public_key = pair.public_key_hex(); });
  const std::string body = R"({"type":1})";
  const std::string good = sign("1700000000" + body);
  const auto headers = [](std::string_view signature) {
    return "X-Signature-Ed25519: " + std::string(signature) + "\r\nX-Signature-Timestamp: 1700000000\r\n";
  };
  EXPECT_TRUE(verify_discord_interaction(headers(good), body));
  EXPECT_FALSE(verify_discord_interaction(headers(good), R"({"type":2})"));
  EXPECT_FALSE(verify_discord_interaction(headers(sign("1700000001" + body)), body));
  EXPECT_FALSE(verify_discord_interaction(headers("zz" + good.substr(2)), body));
  EXPECT_FALSE(verify_discord_interaction(headers(good.substr(2)), body));
  EXPECT_FALSE(verify_discord_interaction("X-Signature-Ed25519: " + good + "\r\n", body));
  change_test_config([](config::AiConfig& c) { c.remote.discord_public_key = "abc"; });
  EXPECT_FALSE(verify_discord_interaction(headers(good), body));
}

TEST(CallbackChecksTest, DingtalkReplyAddresses) {
  ::unsetenv("ZELT_DINGTALK_REPLY_DOMAIN");
  ::unsetenv("ZELT_DINGTALK_REPLY_DOMAIN_CN");
  struct Case {
    std::string address;
    bool ok;
  };
  const Case cases[] = {
      {"https://oapi.dingtalk.com/robot/sendBySession?session=x", true},
      {"https://dingtalk.com", true},
      {"  https://api.dingtalk.com.cn/x  ", true},
      {"https://OAPI.DingTalk.COM/x", true},
      {"https://oapi.dingtalk.com:8443/x", true},
      {"https://oapi.dingtalk.com./x", true},
      {"https://user:pw@oapi.dingtalk.com/x", true},
      {"http://oapi.dingtalk.com/x", false},
      {"HTTPS://oapi.dingtalk.com/x", false},
      {"https://evildingtalk.com/x", false},
      {"https://oapi.dingtalk.com@evil.example/x", false},
      {"https://dingtalk.com.evil.example/x", false},
      {"https://", false},
      {"https:///x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(is_dingtalk_reply_url(c.address), c.ok);
  }
}

}  // namespace
}  // namespace zelt::remote
