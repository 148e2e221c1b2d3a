#include "agent/server/web_api/wechat_callback.hpp"

#include <gtest/gtest.h>

#include "agent/server/web_api/web_api_server_test.hpp"
#include "ai/remote/callback_checks.hpp"

namespace zelt::web_api {
namespace {

class WechatCallback : public testing::WebApiServer {
 protected:
  void SetUp() override { start(); }
  void TearDown() override {
    configure("", "");
    install_wecom_decrypt({});
    WebApiServer::TearDown();
  }
  static void configure(const std::string& token, const std::string& aes_key) {
    auto config = config_store::load_ai_config();
    config.remote.wechat_callback_token = token;
    config.remote.wechat_encoding_aes_key = aes_key;
    ASSERT_TRUE(config_store::save_ai_config(config));
  }
};

TEST_F(WechatCallback, AnswersTheEchoOnlyForTheConfiguredTokensSignature) {
  // SHA-1 of "1700000000echo-1n0tok": the four texts in byte order, joined.
  const std::string right = "3c8195bb3a0843217189bd1da99a57895d1135fb";
  EXPECT_EQ(remote::wecom_signature("tok", "1700000000", "n0", "echo-1"), right);
  // The signature anyone can compute without a token.
  const std::string tokenless = "05ce1e0c525ff33c84f54c8131333d0fdb76d818";

  const struct {
    const char* token;
    const char* aes_key;
    std::string path;
    int status;
    const char* body;
  } cases[] = {
      {"tok", "", "/wechat?echostr=echo-1", 400, "verify failed"},
      {"tok", "", "/wechat?msg_signature=" + right + "&timestamp=1700000000&nonce=n0", 400, "verify failed"},
      {"tok", "", "/wechat?msg_signature=" + tokenless + "&timestamp=1700000000&nonce=n0&echostr=echo-1", 400,
       "verify failed"},
      {"tok", "k", "/wechat?msg_signature=" + tokenless + "&timestamp=1700000000&nonce=n0&echostr=echo-1", 400,
       "verify failed"},
      {"tok", "", "/wechat?msg_signature=" + right + "&timestamp=1700000000&nonce=n0&echostr=echo-1", 200, "echo-1"},
      // No callback token configured: even the tokenless signature gets no answer.
      {"", "", "/wechat?msg_signature=" + tokenless + "&timestamp=1700000000&nonce=n0&echostr=echo-1", 400,
       "verify failed"},
      // An AES key without the channel's decryption in the build: no answer.
      {"tok", "k", "/wechat?msg_signature=" + right + "&timestamp=1700000000&nonce=n0&echostr=echo-1", 400,
       "verify failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    configure(c.token, c.aes_key);
    const auto r = get(c.path, {testing::kFromLan});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
  }
  install_wecom_decrypt([](std::string_view key, std::string_view cipher) -> Result<std::string> {
    return std::string(key) + ":" + std::string(cipher);
  });
  configure("tok", "k");
  EXPECT_EQ(get(cases[4].path).body, "k:echo-1");
}

// The query is read as one record before the check runs: a repeated parameter is refused, not
// taken, and the echo is decoded by the form rules (an escape gives a plus sign, a plus a blank).
TEST_F(WechatCallback, ReadsItsQueryAsOneRecord) {
  configure("tok", "");
  const std::string echo = "x+y z";
  const std::string signed_query = "msg_signature=" + remote::wecom_signature("tok", "1700000000", "n0", echo) +
                                   "&timestamp=1700000000&nonce=n0&echostr=x%2By+z";
  const auto decoded = get("/wechat?" + signed_query, {testing::kFromLan});
  EXPECT_EQ(decoded.status, 200);
  EXPECT_EQ(decoded.body, echo);

  const struct {
    std::string query;
    const char* body;
  } refused[] = {
      {"echostr=a&echostr=b", "Failed to deserialize query string: duplicate field `echostr`"},
      {signed_query + "&nonce=n0", "Failed to deserialize query string: duplicate field `nonce`"},
      {"timestamp=1&Timestamp=2&timestamp=3", "Failed to deserialize query string: duplicate field `timestamp`"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.query);
    const auto r = get("/wechat?" + c.query, {testing::kFromLan});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(http::find_header(r.headers, "content-type").value_or(""), "text/plain; charset=utf-8");
  }
}

}  // namespace
}  // namespace zelt::web_api
