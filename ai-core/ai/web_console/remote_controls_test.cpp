#include "ai/web_console/remote_controls.hpp"

#include <gtest/gtest.h>

#include "ai/config_store/config_store.hpp"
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

}  // namespace
}  // namespace zelt::web_console
