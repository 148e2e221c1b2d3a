// The merge conflict resolver settings on both roads and in both forms.
#include "ai/config/merge_conflict_resolver_settings.hpp"

#include <gtest/gtest.h>

#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::read_both;
using Mode = MergeConflictResolverMode;

TEST(MergeConflictResolverSettings, ReadsModes) {
  const struct {
    const char* text;
    Mode expected;
  } cases[] = {
      {"{}", Mode::Off},          {"[]", Mode::Off},
      {R"(["ast"])", Mode::Ast},  {R"({"mode": "llm"})", Mode::Llm},
      {R"({"mode": {"ast": null}})", Mode::Ast},
      {R"({"strategy": "llm"})", Mode::Off},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_both<MergeConflictResolverSettings>(c.text).mode, c.expected);
  }
}

TEST(MergeConflictResolverSettings, RefusesWrongValues) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"mode": "LLM"})", "unknown variant `LLM`, expected one of `off`, `ast`, `llm`"},
      {R"({"mode": null})", "invalid type: null, expected string or map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(testing::read_value<MergeConflictResolverSettings>(c.text).error().message, c.error);
  }
  EXPECT_EQ(testing::read_value<MergeConflictResolverSettings>(R"(["ast", "llm"])").error().message,
            "invalid length 2, expected fewer elements in array");
  EXPECT_EQ(testing::read_text<MergeConflictResolverSettings>(R"({"mode": "ast", "mode": "llm"})").error().message,
            "duplicate field `mode` at line 1 column 22");
  EXPECT_EQ(error_both<MergeConflictResolverSettings>("false"),
            "invalid type: boolean `false`, expected struct MergeConflictResolverSettings");
}

TEST(MergeConflictResolverSettings, WritesTheMode) {
  EXPECT_EQ(record::to_text_compact(MergeConflictResolverSettings{}), R"({"mode":"off"})");
  EXPECT_EQ(record::to_text_pretty(MergeConflictResolverSettings{Mode::Llm}), "{\n  \"mode\": \"llm\"\n}");
  testing::expect_round_trips(MergeConflictResolverSettings{Mode::Ast});
}

}  // namespace
}  // namespace zelt::config
