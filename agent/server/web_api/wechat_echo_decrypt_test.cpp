// The URL check of GET /wechat with the WeCom channel's own decryption installed, as the program
// installs it: a correctly signed, encrypted echo is answered by its plaintext.
#include <gtest/gtest.h>

#include "agent/server/web_api/web_api_server_test.hpp"
#include "agent/server/web_api/wechat_callback.hpp"
#include "ai/remote/callback_checks.hpp"
#include "ai/remote/testing/wecom_seal.hpp"
#include "ai/remote/wechat.hpp"
#include "base/http/url_text.hpp"

namespace zelt::web_api {
namespace {

class WechatEchoDecrypt : public testing::WebApiServer {
 protected:
  void SetUp() override { start(); }
  void TearDown() override {
    auto config = config_store::load_ai_config();
    config.remote.wechat_callback_token.clear();
    config.remote.wechat_encoding_aes_key.clear();
    ASSERT_TRUE(config_store::save_ai_config(config));
    install_wecom_decrypt({});
    WebApiServer::TearDown();
  }
};

TEST_F(WechatEchoDecrypt, AnswersTheEncryptedEchoWithItsPlaintext) {
  auto config = config_store::load_ai_config();
  config.remote.wechat_callback_token = "tok";
  config.remote.wechat_encoding_aes_key = remote::testing::wecom_test_aes_key();
  ASSERT_TRUE(config_store::save_ai_config(config));
  install_wecom_decrypt(remote::wecom_decrypt_ciphertext);

  const auto echo = remote::testing::wecom_seal_message("8934517523649871");
  const auto query = [&](std::string_view signed_echo) {
    return "/wechat?msg_signature=" + remote::wecom_signature("tok", "1700000000", "n0", signed_echo) +
           "&timestamp=1700000000&nonce=n0&echostr=" + http::form_urlencode(echo);
  };
  const auto answered = get(query(echo), {testing::kFromLan});
  EXPECT_EQ(answered.status, 200);
  EXPECT_EQ(answered.body, "8934517523649871");

  const auto wrong_signature = get(query("other"), {testing::kFromLan});
  EXPECT_EQ(wrong_signature.status, 400);
  const auto not_sealed = get("/wechat?msg_signature=" + remote::wecom_signature("tok", "1", "n", "AAAA") +
                              "&timestamp=1&nonce=n&echostr=AAAA");
  EXPECT_EQ(not_sealed.status, 400);
}

}  // namespace
}  // namespace zelt::web_api
