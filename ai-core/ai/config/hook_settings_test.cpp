// The tool hook settings on both roads and in both forms.
#include "ai/config/hook_settings.hpp"

#include <gtest/gtest.h>

#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::read_both;

TEST(HookSettings, ReadsDefaultsAndPositions) {
  const struct {
    const char* text;
    HookSettings expected;
  } cases[] = {
      {"{}", {false, "", "", 30}},
      {"[]", {false, "", "", 30}},
      {R"([true, "echo pre"])", {true, "echo pre", "", 30}},
      {R"({"timeout_secs": 0, "post_tool": "notify \"$ZELT_TOOL\""})", {false, "", "notify \"$ZELT_TOOL\"", 0}},
      {R"([false, "a", "b", 4294967295])", {false, "a", "b", 4294967295u}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_both<HookSettings>(c.text), c.expected);
  }
}

TEST(HookSettings, RefusesWrongValues) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"pre_tool": null})", "invalid type: null, expected a string"},
      {R"({"post_tool": 1})", "invalid type: integer `1`, expected a string"},
      {R"({"timeout_secs": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"timeout_secs": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"timeout_secs": 2.5})", "invalid type: floating point `2.5`, expected u32"},
      {R"("x")", "invalid type: string \"x\", expected struct HookSettings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<HookSettings>(c.text), c.error);
  }
  EXPECT_EQ(testing::read_value<HookSettings>(R"([true, "", "", 1, 2])").error().message,
            "invalid length 5, expected fewer elements in array");
}

TEST(HookSettings, WritesEveryKey) {
  EXPECT_EQ(record::to_text_compact(HookSettings{}),
            R"({"enabled":false,"pre_tool":"","post_tool":"","timeout_secs":30})");
  testing::expect_round_trips(HookSettings{true, "echo 前", "c:\\hooks\\post.cmd", 5});
}

}  // namespace
}  // namespace zelt::config
