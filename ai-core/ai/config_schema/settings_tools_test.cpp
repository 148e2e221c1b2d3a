#include "ai/config_schema/settings_tools.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/config_schema/settings_help.hpp"
#include "base/utf8.hpp"
#include "i18n/language_tag.hpp"
#include "i18n/localisation.hpp"

namespace zelt::config_schema {
namespace {

using nlohmann::json;

json answer(const std::expected<std::string, std::string>& result) {
  EXPECT_TRUE(result) << result.error();
  return result ? json::parse(*result) : json();
}

TEST(ConfigSchemaTool, ShowsOneSettingWithoutAnySecretValue) {
  const auto temperature = answer(config_schema_tool(json{{"field", "temperature"}}, false))["fields"][0];
  EXPECT_EQ(temperature["field"], "temperature");
  EXPECT_FALSE(temperature["secret"].get<bool>());
  EXPECT_TRUE(temperature["default"].is_string());
  for (const char* key : {"api_key", "telegram_bot_token", "admin_password"}) {
    SCOPED_TRACE(key);
    const auto entry = answer(config_schema_tool(json{{"field", key}}, false))["fields"][0];
    EXPECT_TRUE(entry["secret"].get<bool>());
    EXPECT_TRUE(entry["default"].is_null());
    EXPECT_TRUE(entry["example"].is_null());
  }
  const auto unknown = config_schema_tool(json{{"field", "no_such_setting"}}, false);
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().find("no_such_setting"), std::string::npos);
}

TEST(ConfigSchemaTool, SearchesByQueryAndGroupWithinTheLimit) {
  const auto found = answer(config_schema_tool(json{{"query", "telegram"}, {"limit", 2}}, true));
  EXPECT_GE(found["total"].get<std::size_t>(), 2u);
  ASSERT_EQ(found["fields"].size(), 2u);
  for (const auto& f : found["fields"]) EXPECT_NE(f["field"].get<std::string>().find("telegram"), std::string::npos);
  const auto memory = answer(config_schema_tool(json{{"group", "memory"}, {"limit", 100}}, false));
  ASSERT_FALSE(memory["fields"].empty());
  EXPECT_LE(memory["fields"].size(), 50u);
  for (const auto& f : memory["fields"]) EXPECT_EQ(f["group"], "Memory");
  // Without a filter: the sections.
  const auto sections = answer(config_schema_tool(json::object(), false));
  ASSERT_TRUE(sections["sections"].is_array());
  EXPECT_FALSE(sections["sections"].empty());
}

TEST(ConfigSchemaTool, AnEntryMatchesByKeyLabelGroupOrHelpTextWithinItsGroup) {
  const auto& locale = *i18n::LanguageTag::parse("en-US");
  const auto* telegram = find_settings_help(settings_help_catalogue(), "telegram_bot_token");
  ASSERT_NE(telegram, nullptr);
  const auto help = i18n::translate(locale, telegram->help_message_id);
  ASSERT_TRUE(help && help->size() > 12);
  // An entry of its own key whose help text is the token's: a query only the help text holds.
  SettingsHelpEntry probe = *telegram;
  probe.key = "zz_probe_entry";
  const std::string help_only = base::to_unicode_lower(help->substr(help->size() - 12));
  const std::string group = base::to_unicode_lower(group_display_name(probe.group));
  const struct {
    const char* name;
    std::string query, group;
    bool matches;
  } cases[] = {
      {"no filter at all", "", "", true},
      {"query in the key", "probe_en", "", true},
      {"query only in the help text", help_only, "", true},
      {"query in the group name", group, "", true},
      {"query nowhere", "no-such-words-anywhere", "", false},
      {"group filter that fits", "", group.substr(0, 3), true},
      {"group filter that does not fit", "probe", "no-such-group", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(help_entry_matches(c.query, c.group, probe, locale), c.matches);
  }
}

TEST(ConfigSchemaTool, LabelsFollowTheReplyLanguage) {
  const auto en = answer(config_schema_tool(json{{"field", "telegram_bot_token"}}, true))["fields"][0];
  EXPECT_EQ(en["label"], "Telegram Bot Token");
}

TEST(ProductHelp, EveryFeatureNamesRealSettings) {
  for (const auto& feature : product_features()) {
    SCOPED_TRACE(std::string(feature.id));
    ASSERT_FALSE(feature.config_paths.empty());
    for (auto path : feature.config_paths) EXPECT_NE(find_settings_help(path), nullptr) << path;
    EXPECT_EQ(feature.steps_zh.size(), feature.steps_en.size());
  }
}

TEST(ProductHelp, FindsFeaturesByIdAndByQuery) {
  const auto telegram = answer(product_help_tool(json{{"feature_id", "telegram"}}, false))["features"][0];
  EXPECT_EQ(telegram["feature_id"], "telegram");
  EXPECT_NE(telegram["entry"].get<std::string>().find("设置"), std::string::npos);
  EXPECT_EQ(telegram["config_paths"][1], "telegram_bot_token");

  const auto remote = answer(product_help_tool(json{{"query", "怎么开远程"}}, false));
  ASSERT_FALSE(remote["features"].empty());
  EXPECT_EQ(remote["features"][0]["feature_id"], "remote_access");

  const auto api = answer(product_help_tool(json{{"query", "配置 API"}, {"limit", 1}}, true));
  ASSERT_EQ(api["features"].size(), 1u);
  EXPECT_EQ(api["features"][0]["feature_id"], "api_profiles");
  EXPECT_EQ(api["features"][0]["title"], "Model and API profiles");

  const auto all = answer(product_help_tool(json::object(), false));
  EXPECT_EQ(all["features"].size(), product_features().size());
  const auto unknown = product_help_tool(json{{"feature_id", "nope"}}, false);
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().find("telegram"), std::string::npos);
}

}  // namespace
}  // namespace zelt::config_schema
