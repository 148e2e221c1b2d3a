// The team settings record on both roads and the allow-list check of remote team commands.
#include "ai/config/team_settings.hpp"

#include <gtest/gtest.h>

#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::read_both;

TEST(TeamSettings, ReadsBothFormsAndWritesBothKeysAlways) {
  EXPECT_EQ(read_both<TeamSettings>("{}"), TeamSettings{});
  EXPECT_EQ(read_both<TeamSettings>("[]"), TeamSettings{});
  EXPECT_EQ(read_both<TeamSettings>(R"([true, "telegram:*"])"), (TeamSettings{true, "telegram:*"}));
  EXPECT_EQ(record::to_text_compact(TeamSettings{}), R"({"remote_admin_enabled":false,"remote_admin_sources":""})");
  EXPECT_EQ(record::to_text_pretty(TeamSettings{true, "a, b"}),
            "{\n  \"remote_admin_enabled\": true,\n  \"remote_admin_sources\": \"a, b\"\n}");
  testing::expect_round_trips(TeamSettings{true, " Telegram:42,\tdiscord:* "});
}

TEST(TeamSettings, SourcesMustBeOneText) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"remote_admin_sources": null})", "invalid type: null, expected a string"},
      {R"({"remote_admin_sources": ["telegram:1"]})", "invalid type: sequence, expected a string"},
      {R"({"remote_admin_sources": 7})", "invalid type: integer `7`, expected a string"},
      {R"({"remote_admin_enabled": "true"})", "invalid type: string \"true\", expected a boolean"},
      {"null", "invalid type: null, expected struct TeamSettings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<TeamSettings>(c.text), c.error);
  }
  // A surplus element: the value road names the length, the text road the syntax fault.
  EXPECT_EQ(testing::read_value<TeamSettings>(R"([false, "", 1])").error().message,
            "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(testing::read_text<TeamSettings>(R"([false, "", 1])").error().message,
            "trailing characters at line 1 column 13");
}

TEST(TeamSettings, RemoteAdminSourceMatchesNamesAndPrefixesWithoutCaseInAToZ) {
  const struct {
    const char* sources;
    const char* source;
    bool allowed;
  } cases[] = {
      {"Telegram:42, discord:*", "TELEGRAM:42", true},
      {"Telegram:42, discord:*", "  telegram:42 \t", true},
      {"Telegram:42, discord:*", "telegram:420", false},
      {"Telegram:42, discord:*", "discord:guild/7", true},
      {"Telegram:42, discord:*", "Discord:", true},
      {"Telegram:42, discord:*", "slack:T1", false},
      {"Telegram:42, discord:*", "discord", false},
      {"*", "slack:T1", true},
      {"*", "", false},
      {"*", " \t\u3000 ", false},
      {", ,\t,", "telegram:1", false},
      {"", "telegram:1", false},
      // Separators in any mix and number, Unicode white space included.
      {"a,,b\n\n c\u3000d", "d", true},
      {"a,,b\n\n c\u3000d", "c", true},
      // Only A to Z fold: other letters must match exactly.
      {"ÄRGER", "ärger", false},
      {"ÄRGER", "ÄRGER", true},
      // A source trimmed of Unicode white space at both ends.
      {"wecom:9", "\u00a0wecom:9\u2003", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sources) + " / " + c.source);
    EXPECT_EQ(is_remote_admin_source(TeamSettings{false, c.sources}, c.source), c.allowed);
  }
}

}  // namespace
}  // namespace zelt::config
