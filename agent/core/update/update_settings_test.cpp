#include "agent/core/update/update_settings.hpp"

#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/core/update/update_address.hpp"
#include "agent/core/update/update_test_support.hpp"
#include "base/record/state_file.hpp"

namespace zelt::core {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using UpdateSettingsFile = testing::UpdateTest;

TEST_F(UpdateSettingsFile, TheFirstLoadWritesTheDefaultsWithANewInstallId) {
  EXPECT_EQ(update_settings_path(), data_.path() / "update.json");  // no agent identity here
  const UpdateSettings s = load_update_settings();
  EXPECT_TRUE(s.enabled && s.check_on_startup && s.auto_apply && s.telemetry_enabled);
  EXPECT_EQ(s.check_interval_hours, 24u);
  EXPECT_EQ(s.channel, "stable");
  EXPECT_EQ(s.manifest_url, agent_default_manifest_url());
  EXPECT_THAT(s.install_id, ::testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
  const std::string text = testing::read_file_text(update_settings_path());
  EXPECT_THAT(text, StartsWith("{\n  \"enabled\": true,\n  \"check_on_startup\": true,"));
  EXPECT_THAT(text, HasSubstr("\n  \"dismissed_version\": null,\n"));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("highest_version")));
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(load_update_settings(), s);  // the id stays
}

TEST_F(UpdateSettingsFile, APartialFileTakesTheDefaultsAndIsRewrittenWhole) {
  testing::write_file_text(update_settings_path(), R"({"enabled":false,"highest_version":"1.0.30","last_sequence":12})");
  const UpdateSettings s = load_update_settings();
  EXPECT_FALSE(s.enabled);
  EXPECT_EQ(s.highest_version, "1.0.30");
  EXPECT_EQ(s.last_sequence, 12u);
  EXPECT_FALSE(s.install_id.empty());
  const std::string text = testing::read_file_text(update_settings_path());
  for (const char* key : {"check_interval_hours", "install_id", "telemetry_profile_sent", "highest_version", "last_sequence"})
    EXPECT_THAT(text, HasSubstr(key));
}

TEST_F(UpdateSettingsFile, AnUnreadableFileIsCopiedAsideBeforeTheDefaultsReplaceIt) {
  const std::string broken = R"({"highest_version":"1.0.30","enabled":true,"enabled":false})";
  testing::write_file_text(update_settings_path(), broken);
  const UpdateSettings s = load_update_settings();
  EXPECT_FALSE(s.highest_version.has_value());
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(testing::read_file_text(record::corrupt_backup_path(update_settings_path())), broken);
  EXPECT_THAT(testing::read_file_text(update_settings_path()), HasSubstr("install_id"));
}

TEST_F(UpdateSettingsFile, BlankAddressesAndTheEnvironmentOverride) {
  testing::write_file_text(update_settings_path(), R"({"manifest_url":"   ","install_id":"id-1"})");
  EXPECT_EQ(load_update_settings().manifest_url, agent_default_manifest_url());

  const struct {
    const char* value;
    std::string expected;
  } cases[] = {
      {"   ", agent_default_manifest_url()},
      {" https://mirror.example.test/m.json ", "https://mirror.example.test/m.json"},
      {"http://127.0.0.1:8/m.json", "http://127.0.0.1:8/m.json"},
      // Another host over plain HTTP would decide where code comes from: ignored.
      {"http://mirror.example.test/m.json", agent_default_manifest_url()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    zelt::testing::ScopedEnv env("PELORA_UPDATE_MANIFEST_URL", c.value);
    EXPECT_EQ(load_update_settings().manifest_url, c.expected);
  }

  // On a first start the written file carries the override.
  fs::remove(update_settings_path());
  zelt::testing::ScopedEnv env("PELORA_UPDATE_MANIFEST_URL", "https://mirror.example.test/first.json");
  (void)load_update_settings();
  EXPECT_THAT(testing::read_file_text(update_settings_path()), HasSubstr("https://mirror.example.test/first.json"));
}

TEST(RetiredManifestAddresses, AreReplacedByTheAgentDefault) {
  const std::string host = "updates.example.test";
  const std::string agent_default = "https://updates.example.test/pelora-updates/stable-zelt-agent-windows.json";
  const struct {
    std::string address;
    bool retired;
  } cases[] = {
      {"https://updates.example.test/pelora-updates/stable.json", true},
      {"https://updates.example.test:25672/pelora-updates/stable.json", true},
      {"https://updates.example.test/pelora-updates/stable-windows.json", true},
      {"https://updates.example.test:25672/pelora-updates/stable-windows.json", true},
      {"https://updates.example.test:25672/pelora-updates/stable-zelt-agent-windows.json", true},
      {"  https://updates.example.test/pelora-updates/stable.json\t", true},
      {agent_default, false},
      {"https://updates.example.test/pelora-updates/stable.json/", false},
      {"https://UPDATES.example.test/pelora-updates/stable.json", false},
      {"http://updates.example.test/pelora-updates/stable.json", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const auto replacement = migrate_manifest_url(c.address, host);
    EXPECT_EQ(replacement.has_value(), c.retired);
    if (replacement) {
      EXPECT_EQ(*replacement, agent_default);
    }
  }
  EXPECT_FALSE(migrate_manifest_url("https://x/pelora-updates/stable.json", ""));
}

TEST(UpdateAddress, ValidatesWhatAUserTypes) {
  const struct {
    const char* url;
    const char* error;
  } cases[] = {
      {"https://updates.example.test/m.json", nullptr},
      {"  https://updates.example.test/m.json ", nullptr},
      {"http://localhost:9999/m.json", nullptr},
      {"ftp://127.0.0.1/m.json", nullptr},
      {"http://[::1]:8/m.json", nullptr},
      {"", "更新地址为空"},
      {"   ", "更新地址为空"},
      {"not a url", "更新地址无效: "},
      {"http://example.com/x", "更新地址必须使用 HTTPS（仅 localhost 允许 HTTP）: http://example.com/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto r = validate_update_url(c.url);
    if (c.error == nullptr) {
      EXPECT_TRUE(r) << r.error().message;
    } else {
      ASSERT_FALSE(r);
      EXPECT_THAT(r.error().message, StartsWith(c.error));
    }
  }
}

}  // namespace
}  // namespace zelt::core
