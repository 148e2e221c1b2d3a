// The tool tier words: capitalised, in both forms.
#include "ai/config/tool_tier.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::read_both;

TEST(ToolTier, CapitalisedWordsOnly) {
  EXPECT_EQ(read_both<ToolTier>(R"("Extended")"), ToolTier::Extended);
  EXPECT_EQ(read_both<ToolTier>(R"({"Standard": null})"), ToolTier::Standard);
  EXPECT_EQ(record::to_text_compact(ToolTier::Core), R"("Core")");
  EXPECT_EQ(testing::error_both<ToolTier>(R"("core")"), "unknown variant `core`, expected one of `Core`, `Standard`, `Extended`");
  EXPECT_EQ(record::from_json<ToolTier>(nlohmann::json::parse(R"({"Core": null, "Standard": null})")).error().message,
            "invalid value: map, expected map with a single key");
}

}  // namespace
}  // namespace zelt::config
