// Agent capabilities on both roads and through every writer: absent against empty allow-lists,
// a deny-list that rejects null, the capitalised tier words, and the keys the writer leaves out.
#include "ai/config/agent_capability.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::expect_round_trips;
using testing::read_both;

using Names = std::vector<std::string>;

TEST(AgentCapability, AbsentDiffersFromEmpty) {
  for (const char* text : {"{}", "[]", R"({"tools_allow": null, "max_tier": null, "skills_allow": null, "x": 1})"}) {
    SCOPED_TRACE(text);
    const AgentCapability c = read_both<AgentCapability>(text);
    EXPECT_EQ(c, AgentCapability{});
    EXPECT_FALSE(c.tools_allow);
    EXPECT_FALSE(c.max_tier);
    EXPECT_FALSE(c.skills_allow);
    EXPECT_TRUE(c.tools_deny.empty());
  }
  const AgentCapability empty_allow = read_both<AgentCapability>(R"({"tools_allow": []})");
  ASSERT_TRUE(empty_allow.tools_allow);
  EXPECT_TRUE(empty_allow.tools_allow->empty());
  EXPECT_EQ(read_both<AgentCapability>(R"({"max_tier": {"Core": null}})").max_tier, std::optional(ToolTier::Core));
  EXPECT_EQ(read_both<AgentCapability>(R"([["read_file"], ["shell", "shell"], "Extended", []])"),
            (AgentCapability{.tools_allow = Names{"read_file"},
                             .tools_deny = {"shell", "shell"},
                             .max_tier = ToolTier::Extended,
                             .skills_allow = Names{}}));
}

TEST(AgentCapability, ErrorsNameTheValueAndTheExpectation) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"tools_deny": null})", "invalid type: null, expected a sequence"},
      {R"({"tools_allow": "shell"})", "invalid type: string \"shell\", expected a sequence"},
      {R"({"skills_allow": [1]})", "invalid type: integer `1`, expected a string"},
      {R"({"max_tier": "core"})", "unknown variant `core`, expected one of `Core`, `Standard`, `Extended`"},
      {R"({"max_tier": "extended"})", "unknown variant `extended`, expected one of `Core`, `Standard`, `Extended`"},
      {R"("Core")", "invalid type: string \"Core\", expected struct AgentCapability"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<AgentCapability>(c.text), c.error);
  }
}

TEST(AgentCapability, WriterLeavesOutAbsentListsAndAnEmptyDenyList) {
  EXPECT_EQ(record::to_text_compact(AgentCapability{}), "{}");
  EXPECT_EQ(record::to_text_pretty(AgentCapability{}), "{}");
  const AgentCapability both_empty = read_both<AgentCapability>(R"({"tools_allow": [], "tools_deny": []})");
  EXPECT_EQ(record::to_text_compact(both_empty), R"({"tools_allow":[]})");
  const AgentCapability standard = read_both<AgentCapability>(R"({"max_tier": "Standard"})");
  EXPECT_EQ(record::to_text_compact(standard), R"({"max_tier":"Standard"})");
  expect_round_trips(AgentCapability{});
  expect_round_trips(both_empty);
  expect_round_trips(AgentCapability{.tools_allow = Names{"a", "b"},
                                     .tools_deny = {"c"},
                                     .max_tier = ToolTier::Core,
                                     .skills_allow = Names{"技能"}});
}

}  // namespace
}  // namespace zelt::config
