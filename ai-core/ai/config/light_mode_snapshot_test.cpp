// The light-mode snapshot: a whole record or none, its tier in the capitalised words.
#include "ai/config/light_mode_snapshot.hpp"

#include <optional>

#include <gtest/gtest.h>

#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::expect_round_trips;
using testing::read_both;

TEST(LightModeSnapshot, EveryKeyIsRequiredInBothForms) {
  const LightModeSnapshot s = read_both<LightModeSnapshot>(R"([true, "Core", false, true])");
  EXPECT_EQ(s, (LightModeSnapshot{true, ToolTier::Core, false, true}));
  EXPECT_EQ(read_both<LightModeSnapshot>(
                R"({"inject_notes": false, "max_tier": {"Extended": null}, "skills_lazy_load": false, "inject_global_knowledge": true})"),
            (LightModeSnapshot{false, ToolTier::Extended, true, false}));
  const LightModeSnapshot standard{true, ToolTier::Standard, true, false};
  EXPECT_EQ(record::to_text_compact(standard),
            R"({"skills_lazy_load":true,"max_tier":"Standard","inject_global_knowledge":true,"inject_notes":false})");
  expect_round_trips(standard);

  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"{}", "missing field `skills_lazy_load`"},
      {R"({"skills_lazy_load": true, "max_tier": "Core", "inject_global_knowledge": true})", "missing field `inject_notes`"},
      {R"({"inject_notes": true, "skills_lazy_load": true})", "missing field `max_tier`"},
      {R"([true, "Core", false])", "invalid length 3, expected struct LightModeSnapshot with 4 elements"},
      {"[]", "invalid length 0, expected struct LightModeSnapshot with 4 elements"},
      {R"([true, "core", false, true])", "unknown variant `core`, expected one of `Core`, `Standard`, `Extended`"},
      {R"({"max_tier": {"Core": 1}})", "invalid type: integer `1`, expected unit"},
      {"null", "invalid type: null, expected struct LightModeSnapshot"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<LightModeSnapshot>(c.text), c.error);
  }
  // A tier that is neither a word nor an object: a type fault on the value road, a syntax fault on
  // the text road.
  const char* null_tier = R"({"max_tier": null})";
  EXPECT_EQ(testing::read_value<LightModeSnapshot>(null_tier).error().message, "invalid type: null, expected string or map");
  EXPECT_EQ(testing::read_text<LightModeSnapshot>(null_tier).error().message, "expected value at line 1 column 14");
}

TEST(LightModeSnapshot, AnOptionalSnapshotIsAbsentForNullAndWrittenAsNull) {
  // How the top level holds it: null means no snapshot.
  EXPECT_EQ(read_both<std::optional<LightModeSnapshot>>("null"), std::nullopt);
  EXPECT_EQ(read_both<std::optional<LightModeSnapshot>>(R"([false, "Standard", true, true])"),
            (LightModeSnapshot{false, ToolTier::Standard, true, true}));
}

}  // namespace
}  // namespace zelt::config
