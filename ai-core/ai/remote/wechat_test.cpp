#include "ai/remote/wechat.hpp"

#include <optional>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/remote/testing/wecom_seal.hpp"
#include "ai/secret_guard/binary_text.hpp"
#include "base/http/http_client.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::remote {
namespace {

using ::zelt::http::testing::ScriptedHttpServer;
using ::zelt::http::testing::ScriptedResponse;

using testing::wecom_frame;
using testing::wecom_seal;
using testing::wecom_seal_message;
using testing::wecom_test_aes_key;

TEST(WechatDecrypt, KeyAndBodyChecks) {
  const auto key = wecom_test_aes_key();
  const auto sealed = wecom_seal_message("<xml>hi ü</xml>");
  EXPECT_EQ(wecom_decrypt_ciphertext(key, sealed).value(), "<xml>hi ü</xml>");
  EXPECT_EQ(wecom_decrypt_message(key, "<xml><Encrypt><![CDATA[" + sealed + "]]></Encrypt></xml>").value(),
            "<xml>hi ü</xml>");
  EXPECT_EQ(wecom_decrypt_message(key, "<xml><Encrypt>" + sealed + "</Encrypt></xml>").value(), "<xml>hi ü</xml>");

  const struct {
    std::string key;
    std::string xml;
    std::string error_start;
  } cases[] = {
      {key.substr(0, 42), "<Encrypt>" + sealed + "</Encrypt>", "EncodingAESKey 解码失败: "},
      {key + "A", "<Encrypt>" + sealed + "</Encrypt>", "EncodingAESKey 解码失败: "},
      {secret_guard::base64_encode(std::string(29, 'k')).substr(0, 39), "<Encrypt>" + sealed + "</Encrypt>",
       "EncodingAESKey 解码后应为 32 字节，实际 29"},
      {key, "<xml><ToUserName>x</ToUserName></xml>", "XML 中未找到 Encrypt 标签"},
      {key, "<xml><Encrypt></Encrypt></xml>", "XML 中未找到 Encrypt 标签"},
      {key, "<Encrypt>@@@@</Encrypt>", "base64: "},
      {key, "<Encrypt>" + secret_guard::base64_encode(std::string(33, 'x')) + "</Encrypt>", "密文长度不是 16 的倍数"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error_start);
    const auto result = wecom_decrypt_message(c.key, c.xml);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.starts_with(c.error_start)) << result.error().message;
  }
}

TEST(WechatDecrypt, PaddingAndLengthRules) {
  const auto key = wecom_test_aes_key();
  // 16 + 4 + 5 + 7 = 32 framed bytes.
  const struct {
    std::string plain;
    std::optional<std::string> message;
    const char* error;
  } cases[] = {
      {wecom_frame("hello", 5, 32, 0x21), std::nullopt, "PKCS7 填充错误"},
      {wecom_frame("hello", 5, 32, 0x00), std::nullopt, "PKCS7 填充错误"},
      {wecom_frame("hello", 5, 32, 0x20), "hello", ""},
      {wecom_frame("hello", 5, 0, 0) + std::string(11, 'z') + std::string(5, '\x05'), "hello", ""},
      {std::string(16, 'r') + std::string(4, '\0') + std::string(12, '\x0c'), "", ""},
      {std::string(16, 'r') + std::string("\0\0\0\x01", 4) + std::string(12, '\x0c'), std::nullopt, "消息长度超出"},
      {std::string(16, 'r') + std::string(16, '\x14'), std::nullopt, "解密后数据过短"},
      {wecom_frame("\xff\xfe", 2, 0, 0) + std::string(19, '\x13'), "\xef\xbf\xbd\xef\xbf\xbd", ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const auto& c = cases[i];
    ASSERT_EQ(c.plain.size() % 16, 0u);
    const auto result = wecom_decrypt_ciphertext(key, wecom_seal(c.plain));
    if (c.message) {
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(*result, *c.message);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, c.error);
    }
  }
}

http::HttpClient wechat_test_client() {
  http::HttpClientOptions options;
  options.proxy.mode = http::ProxyMode::None;
  return http::HttpClient(options);
}

TEST(WechatApi, TokenCacheAsksOncePerLifetime) {
  ScriptedHttpServer server;
  zelt::testing::ScopedEnv env("ZELT_WECOM_API_BASE", server.url("/"));
  server.push(ScriptedResponse::json(200, R"({"access_token":"T1","expires_in":7200})"));
  server.push(ScriptedResponse::json(200, R"({"errcode":40013})"));
  server.push(ScriptedResponse::json(200, R"({"access_token":"T2"})"));
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  WecomTokenCache cache([&] { return now; });
  const auto client = wechat_test_client();

  EXPECT_EQ(cache.token(client, "corp", "s&c=1 #").value(), "T1");
  now += std::chrono::seconds(59);
  EXPECT_EQ(cache.token(client, "corp", "s&c=1 #").value(), "T1");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/cgi-bin/gettoken?corpid=corp&corpsecret=s%26c%3D1+%23");
  now += std::chrono::seconds(6940);
  EXPECT_EQ(cache.token(client, "corp", "x").value(), "T1");  // 6999 s
  now += std::chrono::seconds(1);
  EXPECT_EQ(cache.token(client, "corp", "x").error().message, "access_token 缺失");
  EXPECT_EQ(cache.token(client, "corp", "x").value(), "T2");
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST(WechatApi, TokenReuseEndsBeforeTheTokensOwnExpiry) {
  using std::chrono::milliseconds;
  const struct {
    std::optional<std::int64_t> expires_in;
    milliseconds reuse;
  } cases[] = {{std::nullopt, std::chrono::seconds(7000)}, {7200, std::chrono::seconds(7000)},
               {99999, std::chrono::seconds(7000)},       {3000, std::chrono::seconds(2800)},
               {10, milliseconds(9000)},                   {0, milliseconds(0)},
               {-5, milliseconds(0)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expires_in ? std::to_string(*c.expires_in) : "none");
    EXPECT_EQ(wecom_token_reuse(c.expires_in), c.reuse);
  }

  ScriptedHttpServer server;
  zelt::testing::ScopedEnv env("ZELT_WECOM_API_BASE", server.url(""));
  server.push(ScriptedResponse::json(200, R"({"access_token":"S1","expires_in":10})"));
  server.push(ScriptedResponse::json(200, R"({"access_token":"S2","expires_in":"7200"})"));
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  WecomTokenCache cache([&] { return now; });
  const auto client = wechat_test_client();
  EXPECT_EQ(cache.token(client, "corp", "s").value(), "S1");
  now += milliseconds(8999);
  EXPECT_EQ(cache.token(client, "corp", "s").value(), "S1");
  now += milliseconds(1);
  EXPECT_EQ(cache.token(client, "corp", "s").value(), "S2") << "asked again a tenth of its life before it ends";
  now += std::chrono::seconds(6999);
  EXPECT_EQ(cache.token(client, "corp", "s").value(), "S2") << "an expires_in that is no integer counts as none";
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(WechatApi, SendMessageReadsErrcode) {
  ScriptedHttpServer server;
  zelt::testing::ScopedEnv env("ZELT_WECOM_API_BASE", server.url(""));
  server.push(ScriptedResponse::json(200, R"({"errcode":0,"errmsg":"ok"})"));
  server.push(ScriptedResponse::json(200, R"({"errcode":40014,"errmsg":"invalid access_token"})"));
  server.push(ScriptedResponse::json(200, R"({"errmsg":"ok"})"));
  server.push(ScriptedResponse::json(200, R"({})"));
  server.push(ScriptedResponse::text(200, "<html>"));
  const auto client = wechat_test_client();

  EXPECT_TRUE(wecom_send_message(client, "tok/+", 1000002, "zhang", "你好"));
  EXPECT_EQ(wecom_send_message(client, "t", 1, "u", "x").error().message, "企业微信错误: \"invalid access_token\"");
  EXPECT_EQ(wecom_send_message(client, "t", 1, "u", "x").error().message, "企业微信错误: \"ok\"");
  EXPECT_EQ(wecom_send_message(client, "t", 1, "u", "x").error().message, "企业微信错误: null");
  EXPECT_TRUE(wecom_send_message(client, "t", 1, "u", "x").error().message.starts_with("解析响应失败: "));
  const auto first = server.requests().at(0);
  EXPECT_EQ(first.target, "/cgi-bin/message/send?access_token=tok%2F%2B");
  EXPECT_EQ(first.body, R"({"touser":"zhang","msgtype":"text","agentid":1000002,"text":{"content":"你好"}})");
}

TEST(WechatApi, TransportErrorsHoldNoAddress) {
  zelt::testing::ScopedEnv env("ZELT_WECOM_API_BASE", "http://127.0.0.1:1");
  WecomTokenCache cache([] { return std::chrono::steady_clock::now(); });
  const auto client = wechat_test_client();
  const auto token = cache.token(client, "corp", "SECRET-VALUE");
  ASSERT_FALSE(token);
  EXPECT_TRUE(token.error().message.starts_with("请求 token 失败: ")) << token.error().message;
  EXPECT_EQ(token.error().message.find("SECRET-VALUE"), std::string::npos);
  EXPECT_EQ(token.error().message.find("gettoken"), std::string::npos);
  const auto sent = wecom_send_message(client, "TOKEN-VALUE", 1, "u", "x");
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().message.starts_with("发送失败: "));
  EXPECT_EQ(sent.error().message.find("TOKEN-VALUE"), std::string::npos);
}

}  // namespace
}  // namespace zelt::remote
