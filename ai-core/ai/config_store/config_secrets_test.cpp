// The labels the configuration saver puts before a failed encryption: one table, every label
// on a field of the secret-field table, and the hook token's failure named as such.
#include "ai/config_store/config_secrets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "ai/config/config_secret_fields.hpp"
#include "ai/secret_guard/test_support.hpp"
#include "ai/secret_guard/value_encryption.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::config_store {
namespace {

const bool kSecretLabelsEnvironment = secret_guard::testing::SecretGuardEnvironment::install();

TEST(SecretErrorLabels, TwentyOneLabelsEachOnAnEncryptedFieldOfTheTable) {
  std::vector<std::string> labels;
  for (const SecretErrorLabel& entry : kSecretErrorLabels) {
    SCOPED_TRACE(std::string(entry.path));
    labels.push_back(label_secret_error(entry.label, "E"));
    EXPECT_TRUE(std::ranges::any_of(config::kConfigSecretFields, [&](const config::SecretField& field) {
      return field.path == entry.path && field.handling == config::SecretHandling::Encrypted;
    }));
  }
  const std::vector<std::string> expected = {
      "[admin_password] E",        "[telegram_bot_token] E",        "[wechat_agent_secret] E",
      "[wechat_callback_token] E", "[wechat_encoding_aes_key] E",   "[personal_wechat_bot_token] E",
      "[discord_bot_token] E",     "[slack_bot_token] E",           "[slack_signing_secret] E",
      "[lark_app_secret] E",       "[dingtalk_webhook_token] E",    "[dingtalk_secret] E",
      "[whatsapp_api_token] E",    "[whatsapp_app_secret] E",       "[whatsapp_verify_token] E",
      "[lark_verification_token] E", "[matrix_access_token] E",     "[api_token] E",
      "[admin_token] E",           "[mcp.bearer_token] E",          "[automation_hook_token] E"};
  EXPECT_EQ(labels, expected);
}

TEST(SecretErrorLabels, AFailedEncryptionOfTheHookTokenNamesIt) {
  zelt::testing::ScopedTempDir dir;
  zelt::testing::ScopedEnv data_env("ZELT_DATA_DIR", dir.path().string());
  // A file where the key folder must be: no key file can be made, and the key chain refuses the
  // derivable machine-bound key, so every encryption fails.
  std::ofstream(dir.path() / "ai") << "not a folder";
  const auto refused = secret_guard::encrypt_secret("hook-secret");
  ASSERT_FALSE(refused);

  config::AiConfig config = config::default_ai_config();
  config.automation_hook.token = "hook-secret";
  const auto sealed = encrypt_config_secrets(config);
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error().message, "[automation_hook_token] " + refused.error().message);
}

}  // namespace
}  // namespace zelt::config_store
