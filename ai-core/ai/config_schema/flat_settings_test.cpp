// The flat view of a configuration, the checks of a posted patch with their messages, applying a
// patch through the configuration's JSON form, and saving it to a real file.
#include "ai/config_schema/flat_settings.hpp"

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/config_file.hpp"
#include "ai/config/secret_masking.hpp"
#include "ai/config_schema/secret_setting_keys.hpp"
#include "ai/config_schema/settings_list.hpp"
#include "base/atomic_write.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::config_schema {
namespace {

using nlohmann::json;

// A configuration with two profiles, the second active, and a few values worth seeing.
config::AiConfig sample_config() {
  config::AiConfig c = config::default_ai_config();
  c.api_profiles = {config::new_api_profile("primary", "主 API"), config::new_api_profile("work", "Work")};
  c.api_profiles[0].api_key = "sk-primary";
  c.api_profiles[1].model = "gpt-4.1-mini";
  c.api_profiles[1].base_url = "https://api.example.test/v1";
  c.api_profiles[1].api_key = "sk-work";
  c.active_api_id = "work";
  c.model = "top-model";
  c.base_url = "https://top.example.test";
  c.api_key = "sk-top";
  c.remote.telegram_bot_token = "123:abc";
  return c;
}

std::string apply_error(config::AiConfig& c, const json& patch) {
  auto r = apply_admin_config_patch(c, patch);
  return r ? std::string() : r.error().message;
}

TEST(AdminConfigView, HoldsEveryFlatKeyReadAtItsPath) {
  config::AiConfig c = sample_config();
  c.memory.search_top_k = 7;
  c.self_evolution.gate.keep_snapshots = 12;
  c.permissions.system.sudo_password = "hunter2";
  const json view = admin_config_view(c);
  ASSERT_EQ(view.size(), kAdminConfigKeys.size());
  for (const auto& row : kAdminConfigKeys) EXPECT_TRUE(view.contains(std::string(row.key))) << row.key;
  EXPECT_EQ(view["memory_search_top_k"], 7);
  EXPECT_EQ(view["self_evolution_keep_snapshots"], 12);
  EXPECT_EQ(view["remote_port"], 9876);
  EXPECT_EQ(view["remote_web_reply_title"], false);
  EXPECT_EQ(view["model_name"], "gpt-4.1-mini");
  EXPECT_EQ(view["api_base_url"], "https://api.example.test/v1");
  EXPECT_EQ(view["api_key"], "***");
  // Secrets other than the API key are copied; masking is the masked view's step.
  EXPECT_EQ(view["telegram_bot_token"], "123:abc");
  EXPECT_EQ(view["perm_system_sudo_password"], "hunter2");
  // An absent optional text shows as the empty string.
  EXPECT_EQ(view["report_endpoint"], "");

  const json masked = admin_config_masked_view(c);
  EXPECT_EQ(masked["telegram_bot_token"], "***");
  EXPECT_EQ(masked["perm_system_sudo_password"], "***");
  EXPECT_EQ(masked["smtp_pass"], "");
  EXPECT_EQ(masked["memory_search_top_k"], 7);
}

// Every secret setting, once given a value through a patch, leaves the masked view only as "***".
TEST(AdminConfigView, TheMaskedViewShowsNoSecretValue) {
  config::AiConfig c = sample_config();
  json patch = json::object();
  for (std::string_view key : kSecretSettingKeys) patch[std::string(key)] = "secret-value-of-" + std::string(key);
  ASSERT_EQ(apply_error(c, patch), "");
  EXPECT_NE(admin_config_view(c).dump().find("secret-value-of-"), std::string::npos);
  const json masked = admin_config_masked_view(c);
  EXPECT_EQ(masked.dump().find("secret-value-of-"), std::string::npos) << masked.dump();
  EXPECT_EQ(masked.dump().find("sk-"), std::string::npos);
  for (std::string_view key : kSecretSettingKeys) EXPECT_EQ(masked[std::string(key)], "***") << key;
}

TEST(AdminConfigView, TakesModelAddressAndKeyFromTheActiveProfileFirst) {
  const struct {
    const char* name;
    std::function<void(config::AiConfig&)> change;
    const char* model_name;
    const char* api_base_url;
    const char* api_key;
  } cases[] = {
      {"active profile", [](config::AiConfig&) {}, "gpt-4.1-mini", "https://api.example.test/v1", "***"},
      {"active profile with empty model and address",
       [](config::AiConfig& c) { c.api_profiles[1].model.clear(), c.api_profiles[1].base_url.clear(); }, "top-model",
       "https://top.example.test", "***"},
      // An active profile's key decides alone, even when the top-level key is set.
      {"active profile without key", [](config::AiConfig& c) { c.api_profiles[1].api_key.clear(); }, "gpt-4.1-mini",
       "https://api.example.test/v1", ""},
      {"no active profile", [](config::AiConfig& c) { c.active_api_id = "gone"; }, "top-model",
       "https://top.example.test", "***"},
      {"no profiles, no key",
       [](config::AiConfig& c) {
         c.api_profiles.clear();
         c.api_key.clear();
       },
       "top-model", "https://top.example.test", ""},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    config::AiConfig c = sample_config();
    t.change(c);
    const json view = admin_config_view(c);
    EXPECT_EQ(view["model_name"], t.model_name);
    EXPECT_EQ(view["api_base_url"], t.api_base_url);
    EXPECT_EQ(view["api_key"], t.api_key);
  }
}

TEST(ValidateAdminConfigPatch, ReportsTheFirstFailingMemberWithItsMessage) {
  const struct {
    const char* patch;
    const char* error;  // empty: the patch passes
  } cases[] = {
      {R"({})", ""},
      {R"([])", "配置补丁必须是 JSON 对象"},
      {R"("x")", "配置补丁必须是 JSON 对象"},
      {R"({"foo": [1, 2]})", ""},
      {R"({"project_root": null, "default_workspace": "/w"})", ""},
      {R"({"project_root": 5})", "project_root 必须是字符串或 null"},
      {R"({"irc_port": 70000})", "irc_port 超出 u16 范围"},
      {R"({"browser_timeout_secs": 4294967296})", "browser_timeout_secs 超出 u32 范围"},
      {R"({"fetch_cache_ttl_secs": 18446744073709551615})", ""},
      {R"({"remote_port": 8.0})", "remote_port 必须是非负整数"},
      {R"({"remote_port": -1})", "remote_port 必须是非负整数"},
      {R"({"remote_port": "8"})", "remote_port 必须是非负整数"},
      {R"({"remote_port": 0})", "remote_port 超出范围 1..=65535"},
      {R"({"remote_port": 9877})", ""},
      {R"({"wechat_agent_id": -5})", ""},
      {R"({"wechat_agent_id": 1.5})", "wechat_agent_id 必须是整数"},
      {R"({"wechat_agent_id": 9223372036854775808})", "wechat_agent_id 必须是整数"},
      {R"({"smtp_host": 1})", "smtp_host 必须是字符串"},
      {R"({"smtp_host": null})", "smtp_host 必须是字符串"},
      {R"({"report_endpoint": null})", ""},
      {R"({"enabled": "true"})", "enabled 必须是布尔值"},
      {R"({"memory_search_top_k": 21})", "memory_search_top_k 超出范围 1..=20"},
      {R"({"memory_index_max_file_bytes": 1023})", "memory_index_max_file_bytes 超出范围 1024..=16777216"},
      {R"({"task_scheduled_max_parallel": "4"})", "task_scheduled_max_parallel 超出范围 1..=8"},
      {R"({"task_scheduled_interactive_reserved_slots": "x"})", ""},
      {R"({"report_channel": "mail"})", "report_channel 必须是 auto / email / endpoint / local 之一"},
      {R"({"report_channel": "Email"})", "report_channel 必须是 auto / email / endpoint / local 之一"},
      {R"({"report_channel": "email"})", ""},
      {R"({"memory_embedding_backend": "onnx"})", "memory_embedding_backend 必须是 hash / fastembed 之一"},
      {R"({"self_evolution_gate_level": "l3"})", "self_evolution_gate_level 必须是 l0 / l1 / l2 之一"},
      {R"({"task_remote_attach_mode": "auto "})", "task_remote_attach_mode 必须是 auto / always_convert / direct 之一"},
      // Members are checked in byte order of their names.
      {R"({"remote_port": 0, "irc_port": 70000})", "irc_port 超出 u16 范围"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.patch);
    const auto r = validate_admin_config_patch(json::parse(c.patch));
    EXPECT_EQ(r ? std::string() : r.error().message, c.error);
  }
}

TEST(ApplyAdminConfigPatch, StoresValuesAtTheirPathsAndReadsTheRecordBack) {
  config::AiConfig c = sample_config();
  ASSERT_EQ(apply_error(c, json::parse(R"({
    "memory_search_top_k": 5, "self_evolution_keep_snapshots": 9, "gateway_enabled": false,
    "telegram_bot_token": "456:def", "remote_port": 9999, "dreaming_frequency": "0 3 * * *",
    "report_channel": "local", "remote_web_reply_title": true, "foo": 1})")),
            "");
  EXPECT_TRUE(c.remote.remote_web_reply_title);
  EXPECT_EQ(c.memory.search_top_k, 5u);
  EXPECT_EQ(c.self_evolution.gate.keep_snapshots, 9u);
  EXPECT_FALSE(c.openai_gateway.enabled);
  EXPECT_EQ(c.remote.telegram_bot_token, "456:def");
  EXPECT_EQ(c.remote.remote_port, 9999);
  EXPECT_EQ(c.memory.dreaming.frequency, "0 3 * * *");
  EXPECT_FALSE(c.permissions.user_customized);
  EXPECT_EQ(admin_config_view(c)["report_channel"], "local");
}

TEST(ApplyAdminConfigPatch, AnEmptyPatchChangesNothing) {
  config::AiConfig c = sample_config();
  ASSERT_EQ(apply_error(c, json::object()), "");
  EXPECT_EQ(c, sample_config());
}

TEST(ApplyAdminConfigPatch, RoutesModelAddressAndKeyToTheActiveProfile) {
  const struct {
    const char* patch;
    const char* profile_model;
    const char* profile_key;
    const char* top_key;
  } cases[] = {
      {R"({"model_name": "", "api_key": ""})", "", "sk-work", "sk-top"},
      {R"({"api_key": "***"})", "gpt-4.1-mini", "sk-work", "sk-top"},
      {R"({"api_key": "sk-new", "model_name": "m2"})", "m2", "sk-new", "sk-top"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.patch);
    config::AiConfig c = sample_config();
    ASSERT_EQ(apply_error(c, json::parse(t.patch)), "");
    EXPECT_EQ(c.api_profiles[1].model, t.profile_model);
    EXPECT_EQ(c.api_profiles[1].api_key, t.profile_key);
    EXPECT_EQ(c.api_key, t.top_key);
    EXPECT_EQ(c.api_profiles[0].api_key, "sk-primary");
  }

  // Without an active profile the top-level members take them.
  config::AiConfig c = sample_config();
  c.active_api_id = "gone";
  ASSERT_EQ(apply_error(c, json::parse(R"({"api_key": "sk-new", "api_base_url": "https://b.test"})")), "");
  EXPECT_EQ(c.api_key, "sk-new");
  EXPECT_EQ(c.base_url, "https://b.test");
  EXPECT_EQ(c.api_profiles[1].api_key, "sk-work");
}

TEST(ApplyAdminConfigPatch, ReportEndpointAndPermissionFlag) {
  config::AiConfig c = sample_config();
  c.report.endpoint = "https://reports.example.test";
  ASSERT_EQ(apply_error(c, json::parse(R"({"report_endpoint": ""})")), "");
  EXPECT_EQ(c.report.endpoint, std::nullopt);
  EXPECT_EQ(admin_config_view(c)["report_endpoint"], "");

  // Posting a permission with its current value still marks the permissions as the user's.
  ASSERT_EQ(apply_error(c, json{{"perm_file_read", c.permissions.file.read}}), "");
  EXPECT_TRUE(c.permissions.user_customized);

  config::AiConfig d = sample_config();
  ASSERT_EQ(apply_error(d, json{{"sec_block_destructive", false}}), "");
  EXPECT_TRUE(d.permissions.user_customized);
  EXPECT_FALSE(d.permissions.security.block_destructive);
}

TEST(ApplyAdminConfigPatch, FailsWithoutChangingTheRecord) {
  const struct {
    const char* patch;
    const char* error_prefix;
  } cases[] = {
      {R"({"memory_search_top_k": 5, "remote_port": 0})", "remote_port 超出范围 1..=65535"},
      // Passes the checks (no type check of its own) but the record refuses it.
      {R"({"memory_search_top_k": 5, "task_scheduled_interactive_reserved_slots": "x"})", "配置反序列化失败: "},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.patch);
    config::AiConfig c = sample_config();
    const std::string error = apply_error(c, json::parse(t.patch));
    EXPECT_TRUE(error.starts_with(t.error_prefix)) << error;
    EXPECT_EQ(c, sample_config());
  }
}

TEST(SetJsonPath, CreatesAndReplacesOnTheWay) {
  const struct {
    const char* root;
    const char* path;
    const char* expected;
  } cases[] = {
      {R"({"a": 1, "b": 2})", "a", R"({"a": "v", "b": 2})"},
      {R"({})", "x.y.z", R"({"x": {"y": {"z": "v"}}})"},
      {R"({"x": 5})", "x.y", R"({"x": {"y": "v"}})"},
      {R"({"x": {"y": 1, "k": 2}})", "x.y", R"({"x": {"y": "v", "k": 2}})"},
      {R"(7)", "a", R"({"a": "v"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.root) + " @ " + c.path);
    json root = json::parse(c.root);
    set_json_path(root, c.path, "v");
    EXPECT_EQ(root, json::parse(c.expected));
  }
}

// The patch of the admin interface loses its masked members through config::drop_masked_values.
TEST(DropMaskedValues, DropsMaskedMembersOfAPatchAtAnyDepth) {
  json patch = json::parse(
      R"({"api_key": "***", "smtp_pass": "new", "x": {"t": "***", "u": ["***", {"v": "***", "w": 1}]}, "y": "****"})");
  config::drop_masked_values(patch);
  EXPECT_EQ(patch, json::parse(R"({"smtp_pass": "new", "x": {"u": ["***", {"w": 1}]}, "y": "****"})"));
}

// Saves through a saver that writes the configuration file for real, then reads it back.
class SaveAdminConfigPatch : public ::testing::Test {
 protected:
  ConfigSaver file_saver() {
    return [this](const config::AiConfig& c) -> Result<void> {
      ++saves_;
      return base::atomic_write_str(dir_ / "ai" / "config.json", config::ai_config_to_pretty_json(c));
    };
  }
  config::AiConfig read_back() {
    std::ifstream in(dir_ / "ai" / "config.json");
    std::stringstream text;
    text << in.rdbuf();
    auto c = config::ai_config_from_text(text.str());
    EXPECT_TRUE(c) << (c ? "" : c.error().message);
    return c ? *c : config::AiConfig{};
  }

  testing::ScopedTempDir dir_;
  int saves_ = 0;
};

TEST_F(SaveAdminConfigPatch, AValidPatchChangesTheConfigurationAndSavesIt) {
  config::AiConfig c = sample_config();
  // Masked secrets sent back keep their stored values.
  ASSERT_TRUE(save_admin_config_patch(
      c, json::parse(R"({"telegram_bot_token": "***", "api_key": "***", "irc_port": 6697, "memory_enabled": false})"),
      file_saver()));
  EXPECT_EQ(saves_, 1);
  EXPECT_EQ(c.remote.irc_port, 6697);
  EXPECT_EQ(c.remote.telegram_bot_token, "123:abc");
  EXPECT_EQ(c.api_profiles[1].api_key, "sk-work");
  const config::AiConfig saved = read_back();
  EXPECT_EQ(saved.remote.irc_port, 6697);
  EXPECT_FALSE(saved.memory.enabled);
  EXPECT_EQ(saved.remote.telegram_bot_token, "123:abc");
}

TEST_F(SaveAdminConfigPatch, NothingIsSavedOrChangedOnFailure) {
  config::AiConfig c = sample_config();
  const auto invalid = save_admin_config_patch(c, json{{"irc_port", 70000}}, file_saver());
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message, "irc_port 超出 u16 范围");
  EXPECT_EQ(saves_, 0);

  const auto refused = save_admin_config_patch(c, json{{"irc_port", 6697}},
                                               [](const config::AiConfig&) -> Result<void> {
                                                 return std::unexpected(Error("disk full"));
                                               });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "disk full");
  EXPECT_EQ(c, sample_config());
}

}  // namespace
}  // namespace zelt::config_schema
