// The automation hook settings on both roads and in both forms: an absent `enabled` is true.
#include "ai/config/automation_hook_settings.hpp"

#include <gtest/gtest.h>

#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::read_both;

TEST(AutomationHookSettings, MissingEnabledMeansEnabled) {
  const struct {
    const char* text;
    AutomationHookSettings expected;
  } cases[] = {
      {"{}", {true, "", false}},
      {"[]", {true, "", false}},
      {R"({"token": "hk_1"})", {true, "hk_1", false}},
      {R"([false, "zeltv0_enc$abc", true])", {false, "zeltv0_enc$abc", true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_both<AutomationHookSettings>(c.text), c.expected);
  }
  EXPECT_EQ(AutomationHookSettings{}, (AutomationHookSettings{true, "", false}));
}

TEST(AutomationHookSettings, RefusesWrongValues) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"token": null})", "invalid type: null, expected a string"},
      {R"({"token": 12})", "invalid type: integer `12`, expected a string"},
      {R"({"enabled": "yes"})", "invalid type: string \"yes\", expected a boolean"},
      {"[[]]", "invalid type: sequence, expected a boolean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<AutomationHookSettings>(c.text), c.error);
  }
  EXPECT_EQ(testing::read_text<AutomationHookSettings>(R"({"token": "a",
  "token": "b"})").error().message,
            "duplicate field `token` at line 2 column 9");
  EXPECT_EQ(testing::read_value<AutomationHookSettings>(R"({"token": "a", "token": "b"})")->token, "b");
}

TEST(AutomationHookSettings, WritesEveryKeyAndTheTokenAsHeld) {
  EXPECT_EQ(record::to_text_compact(AutomationHookSettings{}),
            R"({"enabled":true,"token":"","default_allow_all_tools":false})");
  EXPECT_EQ(record::to_text_pretty(AutomationHookSettings{false, "t\"1", true}),
            "{\n  \"enabled\": false,\n  \"token\": \"t\\\"1\",\n  \"default_allow_all_tools\": true\n}");
  testing::expect_round_trips(AutomationHookSettings{false, "secret", true});
}

}  // namespace
}  // namespace zelt::config
