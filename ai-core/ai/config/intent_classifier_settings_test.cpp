// The intent classifier settings on both roads, in both forms, and their 32-bit confidences.
#include "ai/config/intent_classifier_settings.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::read_both;

TEST(IntentClassifierSettings, ReadsDefaultsAndPositions) {
  using M = IntentClassifierMode;
  const struct {
    const char* text;
    IntentClassifierSettings expected;
  } cases[] = {
      {"{}", {}},
      {"[]", {}},
      {R"({"mode": "shadow"})", {M::Shadow, 0.72f, 0.75f, 20, 30}},
      {R"({"mode": {"off": null}})", {M::Off, 0.72f, 0.75f, 20, 30}},
      {R"({"min_llm_confidence": 1})", {M::On, 0.72f, 1.0f, 20, 30}},
      // No range is checked on the confidences.
      {R"({"min_rule_confidence": -2.5, "min_llm_confidence": 7})", {M::On, -2.5f, 7.0f, 20, 30}},
      {R"(["off", 1])", {M::Off, 1.0f, 0.75f, 20, 30}},
      {R"(["on", 0.5, 0.6, 0, 4294967295])", {M::On, 0.5f, 0.6f, 0, 4294967295u}},
      {R"({"detour_max_turns": 3, "unknown": {"deep": [[[]]]}})", {M::On, 0.72f, 0.75f, 3, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_both<IntentClassifierSettings>(c.text), c.expected);
  }
}

TEST(IntentClassifierSettings, RefusesWrongValues) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"mode": "auto"})", "unknown variant `auto`, expected one of `off`, `shadow`, `on`"},
      {R"({"mode": "On"})", "unknown variant `On`, expected one of `off`, `shadow`, `on`"},
      {R"({"detour_max_turns": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"detour_max_minutes": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"min_rule_confidence": "0.8"})", "invalid type: string \"0.8\", expected f32"},
      {R"({"min_llm_confidence": null})", "invalid type: null, expected f32"},
      {"true", "invalid type: boolean `true`, expected struct IntentClassifierSettings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<IntentClassifierSettings>(c.text), c.error);
  }
  EXPECT_EQ(testing::read_value<IntentClassifierSettings>(R"(["on", 1, 1, 1, 1, 1])").error().message,
            "invalid length 6, expected fewer elements in array");
}

TEST(IntentClassifierSettings, WritesConfidencesShortInTextAndWidenedInValues) {
  EXPECT_EQ(record::to_text_compact(IntentClassifierSettings{}),
            R"({"mode":"on","min_rule_confidence":0.72,"min_llm_confidence":0.75,"detour_max_turns":20,)"
            R"("detour_max_minutes":30})");
  EXPECT_EQ(record::to_text_pretty(IntentClassifierSettings{IntentClassifierMode::Off, 1.0f, 0.6f, 1, 2}),
            "{\n  \"mode\": \"off\",\n  \"min_rule_confidence\": 1.0,\n  \"min_llm_confidence\": 0.6,\n"
            "  \"detour_max_turns\": 1,\n  \"detour_max_minutes\": 2\n}");
  const nlohmann::json value = record::to_json(IntentClassifierSettings{});
  EXPECT_EQ(value.dump(),
            R"({"detour_max_minutes":30,"detour_max_turns":20,"min_llm_confidence":0.75,)"
            R"("min_rule_confidence":0.7200000286102295,"mode":"on"})");

  // A NaN is null in every form; it then reads back as a type error, never as a number.
  IntentClassifierSettings nan;
  nan.min_rule_confidence = std::numeric_limits<float>::quiet_NaN();
  EXPECT_NE(record::to_text_compact(nan).find(R"("min_rule_confidence":null)"), std::string::npos);
  EXPECT_TRUE(record::to_json(nan)["min_rule_confidence"].is_null());

  testing::expect_round_trips(IntentClassifierSettings{});
  testing::expect_round_trips(IntentClassifierSettings{IntentClassifierMode::Shadow, 0.6f, 1e-7f, 0, 4294967295u});
}

}  // namespace
}  // namespace zelt::config
