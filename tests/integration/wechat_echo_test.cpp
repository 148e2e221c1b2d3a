// The WeCom callback-URL check of the real `zelt-agent serve`: with a callback token and an
// EncodingAESKey configured, a correctly signed, encrypted echo is answered by its plaintext.

#include "agent/server/web_api/wechat_callback.hpp"
#include "ai/remote/callback_checks.hpp"
#include "ai/remote/testing/wecom_seal.hpp"
#include "base/http/url_text.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;

class WechatEcho : public Serve {
 protected:
  void SetUp() override {
    const RunResult init = run({"config", "init"});
    ASSERT_EQ(init.exit_code, 0) << init.err;
    const fs::path file = data_dir() / "ai" / "config.json";
    json config = json::parse(read_all(file));
    config["wechat_callback_token"] = "echo-tok";
    config["wechat_encoding_aes_key"] = remote::testing::wecom_test_aes_key();
    std::ofstream(file, std::ios::binary | std::ios::trunc) << config.dump(2);
    base_ = "http://127.0.0.1:" + std::to_string(free_loopback_port());
    ASSERT_NO_FATAL_FAILURE(start({"--bind", base_.substr(7)}, base_));
  }
  void TearDown() override {
    if (server_) interrupt();
    Serve::TearDown();
  }
  std::string base_;
};

TEST_F(WechatEcho, AnswersTheEncryptedEchoWithItsPlaintext) {
  const auto echo = remote::testing::wecom_seal_message("5942762310452");
  const auto signature = remote::wecom_signature("echo-tok", "1700000000", "n0", echo);
  const auto r = get(base_ + "/wechat?msg_signature=" + signature + "&timestamp=1700000000&nonce=n0&echostr=" +
                     http::form_urlencode(echo));
  ASSERT_TRUE(r) << r.error().full_text();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "5942762310452");
}

}  // namespace
}  // namespace zelt::testing
