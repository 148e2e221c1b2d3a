// The settings schema document against a golden file written from the published tables, and the
// lookups and constants it is built from.
#include "ai/config_schema/settings_schema.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/config_secret_fields.hpp"
#include "ai/config_schema/secret_setting_keys.hpp"
#include "ai/config_schema/settings_list.hpp"
#include "base/testing/source_root.hpp"

namespace zelt::config_schema {
namespace {

nlohmann::json read_golden() {
  const auto path = ::zelt::testing::source_root() / "ai-core/ai/config_schema" / "testdata" / "settings_schema.golden.json";
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

TEST(SettingsSchema, MatchesTheGoldenDocument) {
  const nlohmann::json golden = read_golden();
  const nlohmann::json& schema = admin_config_schema_json();
  // Member by member first, so a difference names the member.
  for (const auto& [name, value] : golden.items()) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(schema.contains(name));
    EXPECT_EQ(schema.at(name).dump(), value.dump());
  }
  // The whole text, which also holds the unsigned minimum to the floating number 0.0.
  EXPECT_EQ(schema.dump(), golden.dump());
  EXPECT_NE(schema.dump().find(R"("minimum":0.0)"), std::string::npos);
}

TEST(SettingsSchema, IsBuiltOnceAndSharedAcrossThreads) {
  std::vector<const nlohmann::json*> seen(4);
  {
    std::vector<std::jthread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = &admin_config_schema_json(); });
  }
  for (const auto* p : seen) EXPECT_EQ(p, &admin_config_schema_json());
  EXPECT_EQ(admin_config_schema_json(), build_annotated_settings_schema());
}

TEST(SettingsList, TypeAndPathLookupsAreExact) {
  const struct {
    const char* key;
    std::optional<std::string_view> type;
    std::optional<std::string_view> path;
  } cases[] = {
      {"enabled", "bool", std::nullopt},
      {"Enabled", std::nullopt, std::nullopt},
      {"String", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"project_root", std::nullopt, std::nullopt},
      {"default_workspace", std::nullopt, std::nullopt},
      {"remote_port", "u16", std::nullopt},
      {"dreaming_frequency", "String", "memory.dreaming.frequency"},
      {"wechat_agent_id", "i64", std::nullopt},
      {"task_scheduled_max_parallel", "usize", "task.scheduled_max_parallel"},
      {"perm_system_sudo_password", "String", "permissions.system.sudo_password"},
      {"perm_network_web_search", "bool", "permissions.network.web_search"},
      {"self_evolution_keep_snapshots", "u32", "self_evolution.gate.keep_snapshots"},
      {"self_evolution_gate_level", "String", "self_evolution.gate.level"},
      {"gateway_enabled", "bool", "openai_gateway.enabled"},
      {"fetch_cache_ttl_secs", "u64", "web_search.fetch_cache_ttl_secs"},
      {"team_remote_admin_enabled", "bool", "team.remote_admin_enabled"},
      {"memory.search_top_k", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(flat_setting_type(c.key), c.type);
    EXPECT_EQ(flat_setting_path(c.key), c.path);
  }
}

TEST(SettingsList, KeysAreUniqueWellFormedAndBindingsHaveTwoOrThreeSegments) {
  std::set<std::string_view> seen;
  int bound = 0;
  for (const auto& row : kAdminConfigKeys) {
    SCOPED_TRACE(row.key);
    EXPECT_TRUE(seen.insert(row.key).second);
    EXPECT_GE(row.key.size(), 7u);
    EXPECT_LE(row.key.size(), 41u);
    EXPECT_TRUE(std::ranges::all_of(row.key, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }));
    if (row.binding.empty()) continue;
    ++bound;
    const auto dots = std::ranges::count(row.binding, '.');
    const bool deep = row.binding.starts_with("memory.dreaming.") || row.binding.starts_with("self_evolution.gate.") ||
                      row.binding.starts_with("permissions.");
    EXPECT_EQ(dots, deep ? 2 : 1);
  }
  EXPECT_EQ(bound, 90);
}

// Every flat key that stands for a secret field of the configuration file is in the secret list,
// and every key of the list stands for one: the flat view masks exactly what the saver encrypts.
TEST(SecretSettingKeys, AgreeWithTheSecretFieldsOfTheConfigurationFile) {
  std::set<std::string_view> file_secrets;
  for (const auto& field : config::kConfigSecretFields) file_secrets.insert(field.path);
  for (const auto& row : kAdminConfigKeys) {
    SCOPED_TRACE(row.key);
    const std::string_view stored_at = row.binding.empty() ? row.key : row.binding;
    EXPECT_EQ(is_secret_setting(row.key), file_secrets.contains(stored_at));
    if (is_secret_setting(row.key)) {
      EXPECT_EQ(row.type, SettingType::String);
    }
  }
}

TEST(SecretSettingKeys, MaskingReplacesOnlyNonEmptySecretStrings) {
  nlohmann::json view = {{"api_token", "tok"},  {"smtp_pass", ""},       {"matrix_access_token", nullptr},
                         {"smtp_user", "alice"}, {"admin_password", "pw"}};
  mask_secret_settings(view);
  EXPECT_EQ(view, (nlohmann::json{{"api_token", "***"},  {"smtp_pass", ""},        {"matrix_access_token", nullptr},
                                  {"smtp_user", "alice"}, {"admin_password", "***"}}));
}

}  // namespace
}  // namespace zelt::config_schema
