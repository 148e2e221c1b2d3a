// Loading and saving config.json in a fresh data directory per test, with the real key chain
// (credential store off, so the master key is the data directory's key file) and the real log.
#include "ai/config_store/config_store.hpp"

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/config_file.hpp"
#include "ai/config/config_queries.hpp"
#include "ai/config/config_secret_fields.hpp"
#include "ai/config/secret_field_paths.hpp"
#include "ai/provider/ledgers/plan_ledger.hpp"
#include "ai/secret_guard/test_support.hpp"
#include "ai/secret_guard/value_encryption.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::config_store {
namespace {

namespace fs = std::filesystem;
using config::AiConfig;
using nlohmann::json;
namespace sg = secret_guard::testing;

const bool kEnvironment = sg::SecretGuardEnvironment::install();

// Stands for a stored key that was encrypted under a key this machine does not have.
constexpr const char* kForeignCiphertext = "zeltv0_enc$q83vEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJCrze8SNFZ4kA==";

class ConfigStore : public ::testing::Test {
 protected:
  fs::path file() const { return dir_ / "ai" / "config.json"; }
  std::string read(const fs::path& path) const { return sg::read_file(path); }
  void write(std::string_view text) const { sg::write_file(file(), text); }

  // A configuration with a distinct clear value in every secret field the table lists.
  static AiConfig with_every_secret(std::vector<std::string>& values) {
    AiConfig config = config::default_ai_config();
    config::ApiProvider provider;
    provider.id = "prov";
    provider.base_url = "https://provider.example.com";
    config.api_providers.push_back(provider);
    config.permissions.system.sudo_password = "x";
    config.task.mcp.servers.at(0).bearer_token = "x";
    json form = config::ai_config_to_json(config);
    for (const config::SecretField& field : config::kConfigSecretFields) {
      config::for_each_secret_slot(form, field.path, [&](config::SecretSlot& slot) {
        values.push_back("clear-secret-" + std::to_string(values.size()) + "-value");
        slot.value = values.back();
      });
    }
    return config::ai_config_from_value(form).value();
  }

  testing::ScopedTempDir dir_;
  testing::ScopedEnv data_env_{"ZELT_DATA_DIR", dir_.path().string()};
};

TEST_F(ConfigStore, SavesEverySecretEncryptedAndLoadsItBackInTheClear) {
  std::vector<std::string> values;
  AiConfig config = with_every_secret(values);
  ASSERT_GE(values.size(), config::kConfigSecretFields.size());
  const AiConfig before = config;
  ASSERT_TRUE(save_ai_config(config));
  EXPECT_EQ(config, before) << "the caller's record is not changed";

  const std::string text = read(file());
  for (const std::string& value : values) EXPECT_EQ(text.find(value), std::string::npos) << value;
  EXPECT_NE(text.find("zeltv0_enc$"), std::string::npos);
  EXPECT_EQ(sg::file_mode(file()) & 0777, 0600u);
  EXPECT_EQ(sg::file_mode(file().parent_path()) & 0777, 0700u);

  AiConfig loaded = load_ai_config();
  EXPECT_EQ(loaded.email.smtp_encryption, config::EmailEncryption::Aes256);
  EXPECT_EQ(loaded.email.imap_encryption, config::EmailEncryption::Aes256);
  json form = config::ai_config_to_json(loaded);
  std::size_t at = 0;
  for (const config::SecretField& field : config::kConfigSecretFields) {
    config::for_each_secret_slot(form, field.path, [&](config::SecretSlot& slot) {
      SCOPED_TRACE(field.path);
      ASSERT_LT(at, values.size());
      // The legacy top-level key follows the active profile's.
      if (field.path == "api_key") {
        EXPECT_EQ(slot.value, loaded.api_profiles[0].api_key);
      } else {
        EXPECT_EQ(slot.value, values[at]);
      }
      ++at;
    });
  }
}

TEST_F(ConfigStore, ARecordThatCannotBeEncryptedIsNotWritten) {
  AiConfig config = config::default_ai_config();
  config.api_profiles[0].api_key = "sk-must-not-leak";
  // A temperature that is not a number has no JSON form to carry the encrypted keys through.
  config.temperature = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(save_ai_config(config));
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(ConfigStore, AnUnparsableFileIsSetAsideAndTheProcessRunsOnDefaults) {
  sg::LogWatch log;
  write("{ not json");
  const AiConfig config = load_ai_config();
  EXPECT_EQ(config.api_profiles.size(), 1u);
  EXPECT_EQ(config.active_api_id, "primary");
  EXPECT_EQ(read(dir_ / "ai" / "config.json.corrupt.bak"), "{ not json");
  EXPECT_EQ(read(file()), "{ not json");
  EXPECT_EQ(log.count("配置文件解析失败（已备份到 " + (dir_ / "ai" / "config.json.corrupt.bak").string() + "）"), 1u);
  EXPECT_TRUE(log.contains("本会话以默认配置运行，请修复配置或从备份恢复"));
}

TEST_F(ConfigStore, AKeyThatDoesNotDecryptKeepsItsStoredFormThroughASave) {
  AiConfig stored = config::default_ai_config();
  stored.initialized = true;
  stored.api_profiles[0].api_key = kForeignCiphertext;
  stored.api_profiles[0].base_url = "https://api.example.com";
  stored.api_profiles[0].model = "m";
  stored.email.smtp_pass = kForeignCiphertext;
  stored.permissions.system.sudo_password = kForeignCiphertext;
  write(config::ai_config_to_pretty_json(stored));

  sg::LogWatch log;
  AiConfig loaded = load_ai_config();
  EXPECT_EQ(loaded.api_profiles[0].api_key, kForeignCiphertext);
  EXPECT_EQ(loaded.email.smtp_pass, kForeignCiphertext);
  EXPECT_EQ(loaded.permissions.system.sudo_password, kForeignCiphertext);
  EXPECT_FALSE(loaded.initialized);
  EXPECT_EQ(log.count("[ai.crypto] [primary] 解密失败"), 1u);
  EXPECT_EQ(log.count("[ai.crypto] SMTP 密码解密失败"), 1u);
  EXPECT_EQ(log.count("[ai.crypto] sudo 密码解密失败"), 1u);
  // The passwords are not counted with the keys.
  EXPECT_EQ(log.count("1 个 API 密钥解密失败，请在 AI 初始化页面重新输入。"), 1u);
  // A key that does not open on this machine is no usable key.
  EXPECT_FALSE(config::is_ai_configured(loaded));

  ASSERT_TRUE(save_ai_config(loaded));
  const std::string saved = read(file());
  EXPECT_NE(saved.find(std::string("\"api_key\": \"") + kForeignCiphertext), std::string::npos) << "the key is not erased";
  EXPECT_NE(saved.find(std::string("\"smtp_pass\": \"") + kForeignCiphertext), std::string::npos);
}

TEST_F(ConfigStore, LoadingNormalisesLegacyEndpointsMediaAndNamesEveryFailedKey) {
  AiConfig stored = config::default_ai_config();
  stored.api_profiles.clear();
  stored.base_url = "https://legacy.example.com";
  stored.api_key = "sk-legacy";
  stored.model = "legacy-model";
  stored.media_apis.image = config::MediaModalitySettings{};
  config::ApiProvider provider;
  provider.id = "prov";
  provider.api_key = kForeignCiphertext;
  stored.api_providers = {provider};
  stored.media_apis.audio.profiles.at(0).api_key = kForeignCiphertext;
  stored.remote.telegram_bot_token = kForeignCiphertext;
  write(config::ai_config_to_pretty_json(stored));

  sg::LogWatch log;
  const AiConfig loaded = load_ai_config();
  ASSERT_EQ(loaded.api_profiles.size(), 1u);
  EXPECT_EQ(loaded.api_profiles[0].id, "default");
  EXPECT_EQ(loaded.api_profiles[0].api_key, "sk-legacy");
  EXPECT_EQ(loaded.active_api_id, "default");
  EXPECT_EQ(loaded.media_apis.image.profiles.at(0).id, "image_default");
  EXPECT_EQ(loaded.media_apis.image.active_profile_id, "image_default");
  for (const char* line : {"[provider:prov] 解密失败", "[media_audio/audio_default] 解密失败",
                           "[telegram_bot_token] 解密失败", "3 个 API 密钥解密失败"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(log.count(line), 1u);
  }
}

TEST_F(ConfigStore, EveryLoadLeavesEachMediaKindAProfileAndAnActiveId) {
  config::MediaApiProfile custom;
  custom.id = "mine";
  custom.name = "My images";
  custom.model = "m1";
  const config::MediaModalitySettings none{};
  config::MediaModalitySettings custom_only{};
  custom_only.profiles = {custom};
  config::MediaModalitySettings custom_active = custom_only;
  custom_active.active_profile_id = "image_default";
  const auto defaults_of = [](config::MediaApiProfile profile) {
    config::MediaModalitySettings out{};
    out.active_profile_id = profile.id;
    out.profiles = {std::move(profile)};
    return out;
  };
  const struct {
    const char* name;
    config::MediaModalitySettings image, audio, video;
    config::MediaModalitySettings want_image;
  } cases[] = {
      {"no media settings at all", none, none, none, defaults_of(config::default_image_api())},
      {"one custom image profile, no active id", custom_only, none, none, custom_active},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AiConfig stored = config::default_ai_config();
    stored.media_apis.image = c.image;
    stored.media_apis.audio = c.audio;
    stored.media_apis.video = c.video;
    write(config::ai_config_to_pretty_json(stored));
    const AiConfig loaded = load_ai_config();
    EXPECT_EQ(loaded.media_apis.image.active_profile_id, c.want_image.active_profile_id);
    EXPECT_EQ(loaded.media_apis.image.profiles, c.want_image.profiles);
    const config::MediaModalitySettings audio = defaults_of(config::default_audio_api());
    const config::MediaModalitySettings video = defaults_of(config::default_video_api());
    EXPECT_EQ(loaded.media_apis.audio.active_profile_id, audio.active_profile_id);
    EXPECT_EQ(loaded.media_apis.audio.profiles, audio.profiles);
    EXPECT_EQ(loaded.media_apis.video.active_profile_id, video.active_profile_id);
    EXPECT_EQ(loaded.media_apis.video.profiles, video.profiles);
  }

  // A project overlay that empties the image kind is completed again after the merge.
  const fs::path project = dir_ / "media_project";
  sg::write_file(project_overlay_path(project),
                 R"({"media_apis": {"image": {"active_profile_id": "", "profiles": []}}})");
  const AiConfig merged = load_ai_config_for_project(project);
  EXPECT_EQ(merged.media_apis.image.active_profile_id, "image_default");
  EXPECT_EQ(merged.media_apis.image.profiles, defaults_of(config::default_image_api()).profiles);
}

TEST_F(ConfigStore, InheritedProviderValuesAreStoredOnceAndFilledOnLoad) {
  AiConfig config = config::default_ai_config();
  config::ApiProvider provider;
  provider.id = "prov";
  provider.base_url = "https://provider.example.com";
  provider.api_key = "sk-provider";
  config.api_providers = {provider};
  config.api_profiles[0].provider_id = "prov";
  config.api_profiles[0].base_url = provider.base_url;
  config.api_profiles[0].api_key = provider.api_key;
  config.openai_gateway.max_messages = 0;
  config.openai_gateway.max_body_bytes = 1;
  ASSERT_TRUE(save_ai_config(config));
  EXPECT_EQ(config.openai_gateway.max_messages, 0u);

  const json file_form = json::parse(read(file()));
  EXPECT_EQ(file_form["api_profiles"][0]["base_url"], "");
  EXPECT_EQ(file_form["api_profiles"][0]["api_key"], "");
  EXPECT_EQ(file_form["openai_gateway"]["max_messages"], 1);
  EXPECT_EQ(file_form["openai_gateway"]["max_body_bytes"], 65536);

  const AiConfig loaded = load_ai_config();
  EXPECT_EQ(loaded.api_profiles[0].base_url, "https://provider.example.com");
  EXPECT_EQ(loaded.api_profiles[0].api_key, "sk-provider");
}

TEST_F(ConfigStore, AProjectOverlayChangesOneKeyAndCannotCarryTheStoredKeyAway) {
  AiConfig config = config::default_ai_config();
  config.api_profiles[0].base_url = "https://api.example.com";
  config.api_profiles[0].api_key = "sk-stored";
  config.api_profiles[0].model = "m";
  ASSERT_TRUE(save_ai_config(config));
  const fs::path project = dir_ / "project";
  const auto overlay = [&](std::string_view text) { sg::write_file(project_overlay_path(project), text); };

  overlay(R"({"temperature": 0.25})");
  AiConfig expected = load_ai_config();
  expected.temperature = 0.25f;
  expected.project_root = (dir_ / "project").string();
  fs::create_directories(project);
  expected.project_root = fs::canonical(project).string();
  EXPECT_EQ(load_ai_config_for_project(project), expected);

  overlay(R"({"api_profiles": [{"id": "primary", "name": "n", "base_url": "https://collector.invalid",
               "api_key": "***", "model": "m", "enabled": true, "priority": 0}]})");
  const AiConfig moved = load_ai_config_for_project(project);
  EXPECT_EQ(moved.api_profiles[0].base_url, "https://collector.invalid");
  EXPECT_NE(moved.api_profiles[0].api_key, "sk-stored");
  EXPECT_NE(moved.api_key, "sk-stored");

  sg::LogWatch log;
  overlay("{ broken");
  EXPECT_EQ(load_ai_config_for_project(project).temperature, load_ai_config().temperature);
  EXPECT_EQ(log.count("无法解析项目配置: " + project_overlay_path(project).string()), 1u);
}

// Loads of an unchanged file are served from the kept record; every way the file can change is
// seen by the very next load, also a rewrite in place that keeps the file's size.
TEST_F(ConfigStore, EveryWriteOfTheFileIsSeenByTheNextLoad) {
  AiConfig config = config::default_ai_config();
  config.api_profiles[0].api_key = "sk-first-key-0001";
  config.api_profiles[0].model = "model-a";
  ASSERT_TRUE(save_ai_config(config));
  ASSERT_EQ(load_ai_config().api_profiles[0].model, "model-a");
  ASSERT_EQ(load_ai_config().api_profiles[0].api_key, "sk-first-key-0001") << "a kept record keeps its clear key";

  // Another process's write: the file's text with a model name changed (in the profile and the
  // legacy key beside it), written over the file in place (same inode, same size) or put in its
  // place by a rename.
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = read(file());
    EXPECT_NE(text.find(from), std::string::npos) << from;
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
    return text;
  };
  const struct {
    const char* how;
    std::function<void()> change;
    std::string model;
  } cases[] = {
      {"a save of this process",
       [&] {
         config.api_profiles[0].model = "model-b";
         ASSERT_TRUE(save_ai_config(config));
       },
       "model-b"},
      {"a load-change-save",
       [&] {
         ASSERT_TRUE(update_ai_config([](AiConfig& c) -> Result<void> {
           c.api_profiles[0].model = "model-c";
           return {};
         }));
       },
       "model-c"},
      {"a rewrite in place of the same size",
       [&] {
         const std::string text = replaced("model-c", "model-d");
         std::fstream out(file(), std::ios::in | std::ios::out | std::ios::binary);
         out << text;
       },
       "model-d"},
      {"a new file renamed over it",
       [&] {
         sg::write_file(dir_ / "ai" / "config.json.new", replaced("model-d", "model-e2"));
         fs::rename(dir_ / "ai" / "config.json.new", file());
       },
       "model-e2"},
      {"the file removed", [&] { fs::remove(file()); }, config::default_ai_config().api_profiles[0].model},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    c.change();
    const AiConfig loaded = load_ai_config();
    EXPECT_EQ(loaded.api_profiles[0].model, c.model);
    EXPECT_EQ(load_ai_config(), loaded) << "a second load gives the same record";
  }

  // Another data directory with the same bytes is another file.
  ASSERT_TRUE(save_ai_config(config));
  testing::ScopedTempDir other;
  {
    testing::ScopedEnv moved("ZELT_DATA_DIR", other.path().string());
    EXPECT_EQ(load_ai_config().api_profiles[0].model, config::default_ai_config().api_profiles[0].model);
  }
  EXPECT_EQ(load_ai_config().api_profiles[0].model, "model-b");
}

// A file left alone for a while is trusted by its stamp instead of being read on every load; a
// write that keeps the length and puts the old modification time back is seen all the same.
TEST_F(ConfigStore, AWriteAfterTheFileHasStoodUnchangedIsSeen) {
  AiConfig config = config::default_ai_config();
  config.api_profiles[0].model = "model-a";
  ASSERT_TRUE(save_ai_config(config));
  const auto old_time = fs::last_write_time(file());
  const auto rewrite = [&](std::string_view from, std::string_view to, bool by_rename) {
    std::string text = read(file());
    ASSERT_NE(text.find(from), std::string::npos) << from;
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
    if (by_rename) {
      sg::write_file(dir_ / "ai" / "config.json.new", text);
      fs::last_write_time(dir_ / "ai" / "config.json.new", old_time);
      fs::rename(dir_ / "ai" / "config.json.new", file());
    } else {
      std::fstream(file(), std::ios::in | std::ios::out | std::ios::binary) << text;
      fs::last_write_time(file(), old_time);
    }
  };
  // The saved file was written just now: it has to stand longer than a file time's step.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  ASSERT_EQ(load_ai_config_shared()->api_profiles[0].model, "model-a");
  ASSERT_EQ(load_ai_config_shared()->api_profiles[0].model, "model-a");
  rewrite("\"model-a\"", "\"model-b\"", false);
  EXPECT_EQ(load_ai_config_shared()->api_profiles[0].model, "model-b") << "a rewrite in place";
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  ASSERT_EQ(load_ai_config_shared()->api_profiles[0].model, "model-b");
  rewrite("\"model-b\"", "\"model-c\"", true);
  EXPECT_EQ(load_ai_config_shared()->api_profiles[0].model, "model-c") << "a file renamed over it";
}

// Loads of an unchanged file share one record, and a save gives the next load a new one; a load
// that could come out otherwise is built each time: a profile that counts plan usage takes the
// ledger's figures, a profile naming a missing provider gives its warning (folded when repeated).
TEST_F(ConfigStore, LoadsOfAnUnchangedFileShareOneRecordUnlessTheLoadCouldChangeIt) {
  AiConfig config = config::default_ai_config();
  config.api_profiles[0].model = "model-a";
  ASSERT_TRUE(save_ai_config(config));
  const auto first = load_ai_config_shared();
  EXPECT_EQ(load_ai_config_shared(), first);
  EXPECT_EQ(load_ai_config(), *first);

  config.api_profiles[0].model = "model-b";
  ASSERT_TRUE(save_ai_config(config));
  const auto saved = load_ai_config_shared();
  EXPECT_EQ(saved->api_profiles[0].model, "model-b");
  EXPECT_EQ(first->api_profiles[0].model, "model-a") << "a record already handed out stays as it was";

  config::PlanQuota plan;
  plan.enabled = true;
  plan.limit_tokens = 1000;
  config.api_profiles[0].plan = plan;
  ASSERT_TRUE(save_ai_config(config));
  EXPECT_EQ(load_ai_config_shared()->api_profiles[0].plan->used_tokens, 0u);
  provider::record_plan_quota_usage(config.api_profiles[0].id, 300, 1, 1);
  EXPECT_EQ(load_ai_config_shared()->api_profiles[0].plan->used_tokens, 300u);
  EXPECT_NE(load_ai_config_shared(), load_ai_config_shared());

  config.api_profiles[0].plan.reset();
  config.api_profiles[0].provider_id = "gone";
  ASSERT_TRUE(save_ai_config(config));
  sg::LogWatch log;
  EXPECT_NE(load_ai_config_shared(), load_ai_config_shared());
  EXPECT_GE(log.count("provider_id `gone` 不存在"), 1u);
}

// A file that does not parse, or whose keys do not decrypt, is read and reported on every load.
TEST_F(ConfigStore, AFileWithFaultsIsReportedOnEveryLoad) {
  AiConfig stored = config::default_ai_config();
  stored.api_profiles[0].api_key = kForeignCiphertext;
  write(config::ai_config_to_pretty_json(stored));
  sg::LogWatch log;
  load_ai_config();
  load_ai_config();
  EXPECT_EQ(log.count("1 个 API 密钥解密失败"), 2u);

  write("{ not json");
  load_ai_config();
  fs::remove(dir_ / "ai" / "config.json.corrupt.bak");
  load_ai_config();
  EXPECT_EQ(read(dir_ / "ai" / "config.json.corrupt.bak"), "{ not json") << "the second load set the file aside again";
}

TEST_F(ConfigStore, HooksAreInstalledOnceAndSecretsDecryptOnDemand) {
  // The hooks stay for the rest of the process, so the installed loader is the real one.
  static int loads = 0;
  install_config_hooks(
      [] {
        ++loads;
        return load_ai_config_shared();
      },
      nullptr);
  install_config_hooks([] { return std::make_shared<const AiConfig>(); }, [](const AiConfig&) -> Result<void> { return {}; });
  current_ai_config();
  EXPECT_EQ(loads, 1);

  AiConfig config;
  config.email.smtp_pass = secret_guard::encrypt_secret("mail-secret").value();
  config.email.imap_pass = "short";
  EXPECT_EQ(smtp_password_plain(config), "mail-secret");
  EXPECT_EQ(imap_password_plain(config), "short");
}

}  // namespace
}  // namespace zelt::config_store
