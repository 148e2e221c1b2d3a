// Saving a posted patch through the real configuration store: the file on disk holds the change
// with its secrets encrypted, and loading it back gives the values in the clear.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config_schema/flat_settings.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/secret_guard/test_support.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::config_schema {
namespace {

namespace sg = secret_guard::testing;

const bool kEnvironment = sg::SecretGuardEnvironment::install();

class FlatSettingsStore : public ::testing::Test {
 protected:
  testing::ScopedTempDir dir_;
  testing::ScopedEnv data_env_{"ZELT_DATA_DIR", dir_.path().string()};
};

TEST_F(FlatSettingsStore, APatchIsSavedEncryptedAndLoadsBack) {
  config::AiConfig config = config_store::load_ai_config();
  const auto patch = nlohmann::json::parse(R"({
    "telegram_bot_token": "123456:clear-telegram-token", "api_key": "sk-clear-profile-key",
    "perm_system_sudo_password": "clear-sudo-password", "remote_port": 9988, "memory_search_top_k": 6})");
  ASSERT_TRUE(save_admin_config_patch(config, patch, config_store::save_ai_config));

  const std::string text = sg::read_file(dir_ / "ai" / "config.json");
  for (const char* clear : {"clear-telegram-token", "sk-clear-profile-key", "clear-sudo-password"})
    EXPECT_EQ(text.find(clear), std::string::npos) << clear;

  const config::AiConfig loaded = config_store::load_ai_config();
  EXPECT_EQ(loaded.remote.remote_port, 9988);
  EXPECT_EQ(loaded.memory.search_top_k, 6u);
  EXPECT_EQ(loaded.remote.telegram_bot_token, "123456:clear-telegram-token");
  EXPECT_EQ(loaded.permissions.system.sudo_password, "clear-sudo-password");
  const config::ApiProfile* active = find_api_profile(loaded.api_profiles, loaded.active_api_id);
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(active->api_key, "sk-clear-profile-key");

  // Sent back masked, the secrets keep their stored values across another save.
  config::AiConfig again = loaded;
  ASSERT_TRUE(save_admin_config_patch(again, admin_config_masked_view(loaded), config_store::save_ai_config));
  EXPECT_EQ(config_store::load_ai_config(), loaded);
}

}  // namespace
}  // namespace zelt::config_schema
