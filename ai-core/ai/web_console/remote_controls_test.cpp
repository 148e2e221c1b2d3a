#include "ai/web_console/remote_controls.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "ai/web_console/console_services.hpp"
#include "mail/email_settings_check.hpp"

namespace zelt::web_console {
namespace {

TEST(RemoteControls, TheTestsAnswerInTheirBodiesNeverFailing) {
  ASSERT_TRUE(config_store::save_ai_config(config::AiConfig{}));
  EXPECT_EQ(test_api_json(), R"({"error":"无可用 API","ok":false})");

  EXPECT_EQ(test_email_json(), R"({"message":")" + std::string(kEmailTestNotInBuild) + R"(","ok":true})");
  update_console_services([](ConsoleServices& s) {
    s.test_email_connection = [](const config::AiConfig& config) {
      return mail::test_email_connection(config.email, "", "");
    };
  });
  EXPECT_EQ(test_email_json(),
            R"({"message":"SMTP: 未配置（发信将回退到系统 sendmail/PowerShell）\nIMAP: 未配置（无法收信）","ok":true})");
  update_console_services([](ConsoleServices& s) { s.test_email_connection = nullptr; });
}

TEST(RemoteControls, TheModelTestAnswersTheReplyAndItsUsage) {
  http::testing::ScriptedHttpServer provider;
  config::AiConfig config;
  config::ApiProfile profile;
  profile.id = "p1";
  profile.name = "P1";
  profile.base_url = provider.url("/v1");
  profile.api_key = "sk-1";
  profile.model = "m-1";
  config.api_profiles = {profile};
  config.active_api_id = "p1";
  ASSERT_TRUE(config_store::save_ai_config(config));
  provider.push(http::testing::ScriptedResponse::json(200, R"({"choices":[{"message":{"role":"assistant","content":"OK"}}],
      "usage":{"prompt_tokens":3,"completion_tokens":1,"total_tokens":4}})"));
  const nlohmann::json reply = nlohmann::json::parse(test_api_json());
  EXPECT_EQ(reply["ok"], true) << reply;
  EXPECT_EQ(reply["usage"], nlohmann::json::parse(R"({"completion_tokens":1,"prompt_tokens":3,"total_tokens":4})"));
  EXPECT_TRUE(reply["message"].is_string());
  EXPECT_EQ(reply.size(), 3u) << reply;
  provider.push(http::testing::ScriptedResponse::json(401, R"({"error":{"message":"bad key"}})"));
  const nlohmann::json refused = nlohmann::json::parse(test_api_json());
  EXPECT_EQ(refused["ok"], false);
  EXPECT_TRUE(refused["error"].is_string());
  EXPECT_EQ(refused.size(), 2u) << refused;
  ASSERT_TRUE(config_store::save_ai_config(config::AiConfig{}));
}

}  // namespace
}  // namespace zelt::web_console
