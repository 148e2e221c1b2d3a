// The reasoning effort words in both forms, and their errors.
#include "ai/config/reasoning_effort.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::read_both;

TEST(ReasoningEffort, WordsInBothFormsAndTheirErrors) {
  EXPECT_EQ(read_both<ReasoningEffort>(R"("None")"), ReasoningEffort::None);
  EXPECT_EQ(read_both<ReasoningEffort>(R"({"High": null})"), ReasoningEffort::High);
  EXPECT_EQ(record::to_text_compact(ReasoningEffort::Medium), R"("Medium")");
  EXPECT_EQ(record::to_json(ReasoningEffort::None), nlohmann::json("None"));
  for (ReasoningEffort e : {ReasoningEffort::None, ReasoningEffort::Low, ReasoningEffort::Medium, ReasoningEffort::High}) {
    EXPECT_EQ(read_both<ReasoningEffort>(record::to_text_compact(e)), e);
  }

  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"("none")", "unknown variant `none`, expected one of `None`, `Low`, `Medium`, `High`"},
      {R"({"Low": 1})", "invalid type: integer `1`, expected unit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(testing::error_both<ReasoningEffort>(c.text), c.error);
  }
  // JSON null is no word: a type fault on the value road.
  EXPECT_EQ(record::from_json<ReasoningEffort>(nullptr).error().message, "invalid type: null, expected string or map");
  EXPECT_EQ(record::from_json<ReasoningEffort>(nlohmann::json::object()).error().message,
            "invalid value: map, expected map with a single key");
}

}  // namespace
}  // namespace zelt::config
