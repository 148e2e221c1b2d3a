// The settings help catalogue: its fixed and generated entries, the rules of the generated ones,
// the display of default values and the section summary.
#include "ai/config_schema/settings_help.hpp"

#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config_schema/settings_list.hpp"
#include "ai/config_schema/settings_schema.hpp"

namespace zelt::config_schema {
namespace {

using nlohmann::json;

TEST(SettingsHelpCatalogue, HoldsTheFixedEntriesThenOneGeneratedEntryPerUncoveredFlatKey) {
  const auto fixed = build_settings_help_catalogue(json::object());
  ASSERT_EQ(fixed.size(), 202u);
  EXPECT_EQ(fixed.front().key, "enabled");
  EXPECT_EQ(fixed[30].key, "max_tokens");
  EXPECT_EQ(fixed[31].key, "local_light_mode");
  EXPECT_EQ(fixed.back().key, "mcp_server_max_parallel");

  const auto& catalogue = settings_help_catalogue();
  std::set<std::string> keys;
  for (const auto& e : catalogue) EXPECT_TRUE(keys.insert(e.key).second) << e.key;
  // 22 flat keys have fixed entries; the other 138 are generated, in the order of the groups.
  ASSERT_EQ(catalogue.size(), 202u + 138u);
  for (std::size_t i = 0; i < fixed.size(); ++i) EXPECT_EQ(catalogue[i], fixed[i]);
  EXPECT_EQ(catalogue[202].key, "remote_web_reply_title");
  EXPECT_EQ(catalogue[203].key, "browser_enabled");
  EXPECT_EQ(catalogue.back().key, "report_max_attachment_bytes");
  for (const auto& row : kAdminConfigKeys) EXPECT_NE(find_settings_help(row.key), nullptr) << row.key;
}

TEST(SettingsHelpCatalogue, EntriesFollowTheirRules) {
  const struct {
    const char* key;
    const char* required;
    const char* help_id;
    SettingsGroup group;
    bool secret;
    bool advanced;
    const char* verified;
  } cases[] = {
      {"api_profile.context_window_tokens", "optional", "help-api-profile-context-window-tokens", SettingsGroup::ApiProfiles,
       false, true, "2026-11-06"},
      {"api_profile.max_cost_per_turn_usd", "optional", "help-api-profile-max-cost-per-turn", SettingsGroup::ApiProfiles,
       false, true, "2026-12-02"},
      {"model_name", "always", "help-model-name", SettingsGroup::Model, false, false, "2026-11-06"},
      {"tls_key_path", "when https_enabled=true", "help-tls-key-path", SettingsGroup::Network, true, true, "2026-11-06"},
      {"admin_password", "when listening on a non-loopback address", "help-admin-password", SettingsGroup::Auth, true,
       false, "2026-11-06"},
      // A flat key with a fixed entry keeps that entry's rules.
      {"remote_port", "optional", "help-remote-port", SettingsGroup::Network, false, false, "2026-11-06"},
      {"correction_enabled", "optional", "help-custom-correction_enabled", SettingsGroup::Task, false, false,
       "2026-11-26"},
      {"memory_index_max_files", "optional", "help-custom-memory_index_max_files", SettingsGroup::Memory, false, false,
       "2026-11-07"},
      {"task_repo_map", "optional", "help-custom-task_repo_map", SettingsGroup::Task, false, false, "2026-11-20"},
      {"terminal_require_full_sandbox", "optional", "help-custom-terminal_require_full_sandbox", SettingsGroup::Task,
       false, false, "2026-11-19"},
      {"mcp_server_bearer_token", "optional", "help-custom-mcp_server_bearer_token", SettingsGroup::Task, true, false,
       "2026-11-07"},
      {"max_tier", "optional", "help-custom-max_tier", SettingsGroup::ModelTuning, false, true, "2026-11-07"},
      // Generated entries.
      {"browser_enabled", "optional", "help-browser_enabled", SettingsGroup::Browser, false, false, "2026-11-07"},
      {"browser_timeout_secs", "optional", "help-browser_timeout_secs", SettingsGroup::Browser, false, true,
       "2026-11-07"},
      {"telegram_bot_token", "when telegram_enabled=true", "help-telegram_bot_token", SettingsGroup::Channels, true,
       false, "2026-11-07"},
      {"wechat_agent_id", "when wechat_enabled=true", "help-wechat_agent_id", SettingsGroup::Channels, false, false,
       "2026-11-07"},
      {"perm_system_sudo_password", "when perm_system_sudo=true", "help-perm_system_sudo_password",
       SettingsGroup::Permissions, true, false, "2026-11-07"},
      {"smtp_pass", "when smtp_from is set", "help-smtp_pass", SettingsGroup::Email, true, false, "2026-11-07"},
      {"smtp_port", "optional", "help-smtp_port", SettingsGroup::Email, false, false, "2026-11-07"},
      {"irc_port", "optional", "help-irc_port", SettingsGroup::ChannelsExtra, false, false, "2026-11-07"},
      {"gateway_max_body_bytes", "optional", "help-gateway_max_body_bytes", SettingsGroup::Gateway, false, true,
       "2026-11-07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const SettingsHelpEntry* e = find_settings_help(c.key);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(requirement_text(e->requirement), c.required);
    EXPECT_EQ(e->help_message_id, c.help_id);
    EXPECT_EQ(e->group, c.group);
    EXPECT_EQ(e->secret, c.secret);
    EXPECT_EQ(e->advanced, c.advanced);
    EXPECT_EQ(e->last_verified, c.verified);
    EXPECT_EQ(e->where_to_get, std::nullopt);
  }
  EXPECT_EQ(find_settings_help("Remote_port"), nullptr);
  EXPECT_EQ(find_settings_help("temperature "), nullptr);
}

TEST(SettingsHelpCatalogue, ValueSourcesOfTheFixedEntries) {
  const struct {
    const char* key;
    SettingValueSource source;
  } cases[] = {
      {"model_name", ConfigPath{"model"}},
      {"api_profile.effort", ApiProfilePath{"effort"}},
      {"memory_store_backend", ConfigPath{"memory.store_backend"}},
      {"dreaming_lookback_days", ConfigPath{"memory.dreaming.lookback_days"}},
      {"dod_level", ConfigPath{"task.completion_criteria.level"}},
      {"task_model_routing_auto_effort", ConfigPath{"task.model_routing.auto_effort"}},
      {"task_model_routing_budget_usd", ConfigPath{"task.model_routing.task_budget_usd"}},
      {"task_merge_conflict_resolver_mode", ConfigPath{"task.merge_conflict_resolver.mode"}},
      {"task_profile", ConfigPath{"task.profile"}},
      {"mcp_enabled", ConfigPath{"task.mcp.enabled"}},
      {"openai_gateway_default_tool_execution", ConfigPath{"openai_gateway.default_tool_execution"}},
      {"smtp_tls", ConfigPath{"smtp_tls"}},
      {"agent_global_user_context", ConfigPath{"agent_init.global_user_context"}},
      {"agent_soul_tone", NoDefault{}},
      {"skill_custom_tags", NoDefault{}},
      {"mcp_server_command", NoDefault{}},
      {"browser_enabled", BoundKey{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const SettingsHelpEntry* e = find_settings_help(c.key);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value_source, c.source);
  }
}

TEST(SettingsHelpCatalogue, GeneratesFromRecognisedGroupsOnly) {
  const json schema = json::parse(R"({
    "x-secrets": ["key_b", 5],
    "x-groups": [
      {"id": "browser", "fields": ["key_a", "key_b", 3, "remote_port"]},
      {"id": "Browser", "fields": ["key_c"]},
      {"id": "agents", "fields": ["key_d"]},
      {"id": 7, "fields": ["key_e"]},
      {"id": "email", "fields": "key_f"},
      {"id": "email", "fields": ["key_a", "key_g"]},
      "not a group"
    ]})");
  const auto catalogue = build_settings_help_catalogue(schema);
  ASSERT_EQ(catalogue.size(), 202u + 3u);
  const struct {
    const char* key;
    SettingsGroup group;
    bool secret;
  } expected[] = {{"key_a", SettingsGroup::Browser, false},
                  {"key_b", SettingsGroup::Browser, true},
                  {"key_g", SettingsGroup::Email, false}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].key);
    const auto& e = catalogue[202 + i];
    EXPECT_EQ(e.key, expected[i].key);
    EXPECT_EQ(e.group, expected[i].group);
    EXPECT_EQ(e.secret, expected[i].secret);
    EXPECT_EQ(e.value_source, SettingValueSource(BoundKey{}));
  }
  // The fixed entry of remote_port stays as it was.
  EXPECT_EQ(find_settings_help(catalogue, "remote_port")->help_message_id, "help-remote-port");
}

TEST(SettingDefaultDisplay, ReadsTheDefaultConfigurationAndANewProfile) {
  const struct {
    const char* key;
    std::optional<std::string> shown;
  } cases[] = {
      {"remote_port", "9876"},
      {"enabled", "false"},
      {"temperature", "0.699999988079071"},
      {"max_tokens", "16384"},
      {"model_name", ""},
      {"memory_store_backend", "local"},
      {"api_profile.enabled", "true"},
      {"api_profile.priority", "0"},
      {"api_profile.token_budget", "unlimited"},
      {"api_profile.max_tokens_per_turn", "global max_tokens"},
      {"memory_search_top_k", "8"},
      {"gateway_rate_limit_per_min", "120"},
      {"self_evolution_keep_snapshots", "50"},
      {"report_recipient", "reports@zelt-agent.invalid"},
      // A list shows as compact JSON text.
      {"dod_allowed_path_prefixes", "[]"},
      {"terminal_bare_binary_allowlist", "true"},
      {"agent_soul_tone", std::nullopt},
      {"mcp_server_command", std::nullopt},
      {"no_such_setting", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(setting_default_display(c.key), c.shown);
  }
}

TEST(SettingsSectionSummary, CountsEntriesByDisplayNameInByteOrder) {
  const auto counts = count_entries_by_group(settings_help_catalogue());
  EXPECT_EQ(counts.size(), 20u);
  EXPECT_EQ(counts.at("API profiles"), 13u);
  EXPECT_EQ(counts.at("Agents"), 18u);
  EXPECT_EQ(counts.at("Skills"), 6u);
  const json summary = settings_section_summary(counts);
  ASSERT_EQ(summary.size(), 20u);
  EXPECT_EQ(summary.front(), (json{{"group", "API profiles"}, {"fields", 13}}));
  EXPECT_EQ(summary[1]["group"], "Agents");
  EXPECT_EQ(summary.back()["group"], "Web search");
  std::size_t total = 0;
  for (const auto& row : summary) total += row["fields"].get<std::size_t>();
  EXPECT_EQ(total, settings_help_catalogue().size());
}

}  // namespace
}  // namespace zelt::config_schema
