// The correction settings on both roads and in both forms.
#include "ai/config/correction_settings.hpp"

#include <gtest/gtest.h>

#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::read_both;

TEST(CorrectionSettings, ReadsDefaultsAndPositions) {
  const struct {
    const char* text;
    CorrectionSettings expected;
  } cases[] = {
      {"{}", {true, 30000, false}},
      {"[]", {true, 30000, false}},
      {"[false]", {false, 30000, false}},
      {R"({"merge_gap_ms": 0})", {true, 0, false}},
      {R"([true, 18446744073709551615, true])", {true, 18446744073709551615u, true}},
      {R"({"gray_llm": true, "enabled": false, "extra": 1})", {false, 30000, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_both<CorrectionSettings>(c.text), c.expected);
  }
}

TEST(CorrectionSettings, RefusesWrongValues) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"enabled": null})", "invalid type: null, expected a boolean"},
      {R"({"merge_gap_ms": -1})", "invalid value: integer `-1`, expected u64"},
      {R"({"merge_gap_ms": 1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"("on")", "invalid type: string \"on\", expected struct CorrectionSettings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<CorrectionSettings>(c.text), c.error);
  }
  EXPECT_EQ(testing::read_text<CorrectionSettings>(R"({"gray_llm": true, "gray_llm": false})").error().message,
            "duplicate field `gray_llm` at line 1 column 29");
}

TEST(CorrectionSettings, WritesEveryKey) {
  EXPECT_EQ(record::to_text_compact(CorrectionSettings{}), R"({"enabled":true,"merge_gap_ms":30000,"gray_llm":false})");
  EXPECT_EQ(record::to_text_pretty(CorrectionSettings{false, 0, true}),
            "{\n  \"enabled\": false,\n  \"merge_gap_ms\": 0,\n  \"gray_llm\": true\n}");
  testing::expect_round_trips(CorrectionSettings{false, 5, true});
}

}  // namespace
}  // namespace zelt::config
