// The delegation settings on both roads and in both forms.
#include "ai/config/delegation_settings.hpp"

#include <gtest/gtest.h>

#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::read_both;

TEST(DelegationSettings, ReadsDefaultsAndPositions) {
  DelegationSettings five_ten;
  five_ten.max_spawn_depth = 5;
  five_ten.iteration_budget = 10;
  DelegationSettings listed;
  listed.max_spawn_depth = 0;
  listed.denied_tools = {"shell", "write_file"};
  listed.extra_allowed_tools = {"git", "git"};
  listed.isolated = false;
  const struct {
    const char* text;
    DelegationSettings expected;
  } cases[] = {
      {"{}", {}},
      {"[]", {}},
      {"[5, 10]", five_ten},
      {R"({"max_spawn_depth": 0, "denied_tools": ["shell", "write_file"], "extra_allowed_tools": ["git", "git"],
           "isolated": false})",
       listed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_both<DelegationSettings>(c.text), c.expected);
  }
  const DelegationSettings defaults = read_both<DelegationSettings>("{}");
  EXPECT_EQ(defaults.max_spawn_depth, 4u);
  EXPECT_EQ(defaults.iteration_budget, 90u);
  EXPECT_EQ(defaults.max_members_per_turn, 3u);
  EXPECT_EQ(defaults.api_timeout_secs, 180u);
  EXPECT_EQ(defaults.background_api_timeout_secs, 600u);
  EXPECT_FALSE(defaults.spawn_paused);
  EXPECT_TRUE(defaults.isolated);
  EXPECT_TRUE(defaults.inherit_mcp_toolsets);
}

TEST(DelegationSettings, RefusesWrongValues) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"max_spawn_depth": -1})", "invalid value: integer `-1`, expected usize"},
      {R"({"api_timeout_secs": -3})", "invalid value: integer `-3`, expected u64"},
      {R"({"denied_tools": null})", "invalid type: null, expected a sequence"},
      {R"({"denied_tools": ["shell", 3]})", "invalid type: integer `3`, expected a string"},
      {R"({"extra_allowed_tools": "git"})", "invalid type: string \"git\", expected a sequence"},
      {"7", "invalid type: integer `7`, expected struct DelegationSettings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<DelegationSettings>(c.text), c.error);
  }
}

TEST(DelegationSettings, WritesEveryKeyWithEmptyLists) {
  EXPECT_EQ(record::to_text_pretty(DelegationSettings{}),
            "{\n"
            "  \"max_spawn_depth\": 4,\n"
            "  \"iteration_budget\": 90,\n"
            "  \"max_members_per_turn\": 3,\n"
            "  \"api_timeout_secs\": 180,\n"
            "  \"background_api_timeout_secs\": 600,\n"
            "  \"spawn_paused\": false,\n"
            "  \"denied_tools\": [],\n"
            "  \"extra_allowed_tools\": [],\n"
            "  \"isolated\": true,\n"
            "  \"inherit_mcp_toolsets\": true\n"
            "}");
  DelegationSettings listed;
  listed.denied_tools = {"a", "a"};
  listed.spawn_paused = true;
  testing::expect_round_trips(listed);
}

}  // namespace
}  // namespace zelt::config
