// The localised settings schema and setting labels: the parts of a help text, the order of the
// label choices, and the schema served from the shipped zh-CN and en-US catalogues.
#include "ai/config_schema/schema_localisation.hpp"

#include <map>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config_schema/settings_schema.hpp"
#include "i18n/localisation.hpp"

namespace zelt::config_schema {
namespace {

using nlohmann::json;

i18n::LanguageTag tag(std::string_view text) { return *i18n::LanguageTag::parse(text); }

// A catalogue of messages held in a map, standing in for one language.
MessageLookup messages(std::map<std::string, std::string> texts) {
  return [texts = std::move(texts)](std::string_view id) -> std::optional<std::string> {
    const auto it = texts.find(std::string(id));
    if (it == texts.end()) return std::nullopt;
    return it->second;
  };
}

TEST(HelpTextPart, SplitsAtBarsAndTrims) {
  const struct {
    const char* text;
    const char* part;
    std::optional<std::string> expected;
  } cases[] = {
      {"  Port  ", "label", "Port"},
      {"Port | The port | Details here | Settings page", "label", "Port"},
      {"Port | The port | Details here | Settings page", "summary", "The port"},
      {"Port | The port | Details here | Settings page", "details", "Details here"},
      {"Port | The port | Details here | Settings page", "where", "Settings page"},
      {"Port | The port", "details", std::nullopt},
      {"| only a summary", "label", std::nullopt},
      {"Port ||  | x", "summary", std::nullopt},
      {"\u3000端口\u00a0| 摘要\n", "label", "端口"},
      {"\u3000端口\u00a0| 摘要\n", "summary", "摘要"},
      {"Port", "Label", std::nullopt},
      {"Port", "title", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.part);
    EXPECT_EQ(help_text_part(c.text, c.part), c.expected);
  }
}

TEST(SettingLabel, TakesTheFirstChoiceThatExists) {
  const json& schema = admin_config_schema_json();
  const auto& catalogue = settings_help_catalogue();
  const auto lookup = messages({
      {"help-remote-port-label", "  Port (label message)  "},
      {"help-remote-port", "Listening port | ignored"},
      {"help-irc_port", "  IRC port | The port of the IRC server"},
      {"help-smtp_port", "| no label part"},
  });
  const struct {
    const char* key;
    const char* label;
  } cases[] = {
      // The "-label" message wins and is taken untrimmed.
      {"remote_port", "  Port (label message)  "},
      {"irc_port", "IRC port"},
      // No label part: the schema's label.
      {"smtp_port", "SMTP 端口（0=自动）"},
      // An entry without messages, then no entry at all, fall back to x-labels.
      {"https_enabled", "HTTPS"},
      // An entry without any text and without an x-labels label is its own label.
      {"api_profile.model", "api_profile.model"},
      {"no_such_key", "no_such_key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(schema_label(c.key, schema, catalogue, lookup), c.label);
  }
}

TEST(LocaliseSettingsSchema, ReplacesTitlesAndLabelsOnlyWhereMessagesExist) {
  const json schema = json::parse(R"({
    "required": ["a"],
    "x-groups": [{"id": "network", "title": "网络", "fields": ["remote_port"]}, {"id": "auth", "title": "鉴权"},
                 {"title": "no id"}, 5],
    "x-channel-groups": [{"id": "irc", "title": "IRC", "enable": "irc_enabled", "fields": [], "actions": []}],
    "x-custom-sections": [{"id": "pricing", "editor": "pricing"}],
    "x-labels": {"remote_port": "监听端口", "irc_port": "IRC 端口"},
    "x-binds": {"irc_port": "x.y"}})");
  const auto lookup = messages({
      {"help-group-network", "Network"},
      {"help-channel-group-irc", "Internet Relay Chat"},
      {"help-section-pricing", "Pricing"},
      {"help-remote-port", "Listening port"},
  });
  const json out = localized_config_schema(schema, settings_help_catalogue(), lookup);
  json expected = schema;
  expected["x-groups"][0]["title"] = "Network";
  expected["x-channel-groups"][0]["title"] = "Internet Relay Chat";
  expected["x-custom-sections"][0]["title"] = "Pricing";
  expected["x-labels"]["remote_port"] = "Listening port";
  EXPECT_EQ(out, expected);
}

// Against the catalogues shipped beside the test program.
TEST(LocaliseSettingsSchema, TakesItsTitlesAndLabelsFromTheShippedCatalogues) {
  const json before = admin_config_schema_json();
  const json zh = localized_config_schema(tag("zh-CN"));
  const json en = localized_config_schema(tag("en-US"));

  for (const char* list : {"x-groups", "x-channel-groups", "x-custom-sections"}) {
    const std::string prefix = std::string(list) == "x-groups"           ? "help-group-"
                               : std::string(list) == "x-channel-groups" ? "help-channel-group-"
                                                                         : "help-section-";
    ASSERT_EQ(zh[list].size(), before[list].size());
    for (std::size_t i = 0; i < zh[list].size(); ++i) {
      const std::string id = zh[list][i]["id"];
      SCOPED_TRACE(prefix + id);
      EXPECT_EQ(zh[list][i]["title"], i18n::translate(tag("zh-CN"), prefix + id).value());
      EXPECT_EQ(en[list][i]["title"], i18n::translate(tag("en-US"), prefix + id).value());
    }
  }
  // The zh-CN catalogue drops the builder's "（Schema）" marks.
  EXPECT_EQ(before["x-groups"][3]["title"], "浏览器自动化（Schema）");
  EXPECT_EQ(zh["x-groups"][3]["title"], "浏览器自动化");
  EXPECT_EQ(en["x-groups"][3]["title"], "Browser automation");

  // Every label of the zh-CN schema is the builder's; the en-US ones are translated.
  EXPECT_EQ(zh["x-labels"], before["x-labels"]);
  EXPECT_EQ(en["x-labels"].size(), before["x-labels"].size());
  EXPECT_EQ(en["x-labels"]["remote_port"], "Listening port");
  EXPECT_EQ(en["x-labels"]["correction_merge_gap_ms"], "Correction merge window (milliseconds, 0 = off)");
  EXPECT_EQ(schema_label_for_locale("telegram_bot_token", tag("en-US")), "Telegram Bot Token");
  EXPECT_EQ(schema_label_for_locale("smtp_pass", tag("zh-CN")), "SMTP 密码");

  // Nothing else changes, and the shared document stays as it was.
  for (const char* member : {"properties", "required", "x-binds", "x-secrets", "x-channel-actions"}) {
    EXPECT_EQ(en[member], before[member]) << member;
  }
  EXPECT_EQ(admin_config_schema_json(), before);
}

// Each setting the help catalogue knows has a label of its own in both shipped languages.
TEST(SettingLabel, EveryCatalogueEntryIsLabelledInTheShippedLanguages) {
  for (const char* locale : {"en-US", "zh-CN"}) {
    for (const auto& entry : settings_help_catalogue()) {
      SCOPED_TRACE(std::string(locale) + " " + entry.key);
      EXPECT_TRUE(i18n::translate(tag(locale), entry.help_message_id).has_value());
      EXPECT_NE(schema_label_for_locale(entry.key, tag(locale)), entry.key);
    }
  }
  EXPECT_EQ(schema_label_for_locale("temperature", tag("zh-CN")), "温度");
  EXPECT_EQ(schema_label_for_locale("api_profile.max_cost_per_turn_usd", tag("en-US")), "Most cost per turn (USD)");
}

}  // namespace
}  // namespace zelt::config_schema
