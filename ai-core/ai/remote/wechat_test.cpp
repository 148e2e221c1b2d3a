#include "ai/remote/wechat.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "ai/secret_guard/binary_text.hpp"
#include "base/http/http_client.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::remote {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;

// 32 key bytes 0..31; the EncodingAESKey is their base64 without the final "=".
std::string wechat_test_key_bytes() {
  std::string key;
  for (int i = 0; i < 32; ++i) key += static_cast<char>(i);
  return key;
}
std::string wechat_test_aes_key() {
  auto text = secret_guard::base64_encode(wechat_test_key_bytes());
  text.pop_back();
  return text;
}

// Encrypts `plain` (whole 16-byte blocks) as the scheme does: AES-256-CBC, the key's first 16
// bytes as IV, no padding added by the cipher; base64 of the result.
std::string wechat_test_seal(const std::string& plain) {
  const auto key = wechat_test_key_bytes();
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  std::string out(plain.size() + 16, '\0');
  int n = 0, last = 0;
  EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                     reinterpret_cast<const unsigned char*>(key.data()));
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                    reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &last);
  out.resize(static_cast<std::size_t>(n + last));
  return secret_guard::base64_encode(out);
}

// 16 random bytes, the length field, the message, the receiver id, then `pad` bytes of value
// `pad_byte` (the scheme's padding, or a broken one).
std::string wechat_test_plain(std::string_view message, std::uint32_t length_field, std::size_t pad,
                              unsigned char pad_byte) {
  std::string plain(16, 'r');
  for (int shift : {24, 16, 8, 0}) plain += static_cast<char>((length_field >> shift) & 0xFF);
  plain += message;
  plain += "wx-corp";
  plain.append(pad, static_cast<char>(pad_byte));
  return plain;
}

// `message` framed with the scheme's 32-byte padding.
std::string wechat_test_padded(std::string_view message) {
  auto plain = wechat_test_plain(message, static_cast<std::uint32_t>(message.size()), 0, 0);
  const auto pad = 32 - plain.size() % 32;
  plain.append(pad, static_cast<char>(pad));
  return plain;
}

TEST(WechatDecrypt, KeyAndBodyChecks) {
  const auto key = wechat_test_aes_key();
  const auto sealed = wechat_test_seal(wechat_test_padded("<xml>hi ü</xml>"));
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
  const auto key = wechat_test_aes_key();
  // 16 + 4 + 5 + 7 = 32 framed bytes.
  const struct {
    std::string plain;
    std::optional<std::string> message;
    const char* error;
  } cases[] = {
      {wechat_test_plain("hello", 5, 32, 0x21), std::nullopt, "PKCS7 填充错误"},
      {wechat_test_plain("hello", 5, 32, 0x00), std::nullopt, "PKCS7 填充错误"},
      {wechat_test_plain("hello", 5, 32, 0x20), "hello", ""},
      {wechat_test_plain("hello", 5, 0, 0) + std::string(11, 'z') + std::string(5, '\x05'), "hello", ""},
      {std::string(16, 'r') + std::string(4, '\0') + std::string(12, '\x0c'), "", ""},
      {std::string(16, 'r') + std::string("\0\0\0\x01", 4) + std::string(12, '\x0c'), std::nullopt, "消息长度超出"},
      {std::string(16, 'r') + std::string(16, '\x14'), std::nullopt, "解密后数据过短"},
      {wechat_test_plain("\xff\xfe", 2, 0, 0) + std::string(19, '\x13'), "\xef\xbf\xbd\xef\xbf\xbd", ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const auto& c = cases[i];
    ASSERT_EQ(c.plain.size() % 16, 0u);
    const auto result = wecom_decrypt_ciphertext(key, wechat_test_seal(c.plain));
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
