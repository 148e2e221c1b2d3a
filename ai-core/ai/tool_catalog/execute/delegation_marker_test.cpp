#include "ai/tool_catalog/execute/delegation_marker.hpp"

#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"

namespace zelt::tools {
namespace {

TEST(DelegationMarker, BuildsSortedCompactJsonWithNullsForWhatIsNotSet) {
  const auto text = build_delegation_marker("coder", "fix it", "", std::string("  "), DelegationLimits{});
  EXPECT_EQ(text,
            "__DELEGATION__\n{\"agent_id\":\"coder\",\"budget\":null,\"output_schema\":null,\"task\":\"fix it\","
            "\"work_item_id\":null}");
  const auto back = parse_delegation_marker(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (DelegationRequest{"coder", "fix it", std::nullopt, std::nullopt, DelegationLimits{}}));
}

TEST(DelegationMarker, RoundTripsLimitsSchemaAndUntrimmedWorkItem) {
  DelegationLimits limits;
  limits.max_rounds = 5;
  const auto text = build_delegation_marker("a", "t", "json", std::string(" w1 "), limits);
  EXPECT_NE(text.find("\"budget\":{\"max_calls\":null,\"max_context_pct\":null,\"max_rounds\":5}"), std::string::npos);
  const auto back = parse_delegation_marker(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (DelegationRequest{"a", "t", std::string("json"), std::string(" w1 "), limits}));
}

TEST(DelegationMarker, LimitsAreHeldWithinTheirBounds) {
  const struct {
    const char* budget;
    DelegationLimits limits;
  } cases[] = {
      {R"({"max_context_pct":95})", {std::nullopt, std::nullopt, std::uint8_t{90}}},
      {R"({"max_context_pct":10})", {std::nullopt, std::nullopt, std::uint8_t{20}}},
      {R"({"max_rounds":0,"max_calls":0})", {1u, 1u, std::nullopt}},
      {R"({"max_rounds":-1,"max_calls":"3","max_context_pct":50.5})", {}},
      {R"([1,2])", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.budget);
    const auto budget = nlohmann::json::parse(c.budget);
    EXPECT_EQ(parse_delegation_limits(&budget), c.limits);
    const auto parsed = parse_delegation_marker(std::string("__DELEGATION__\n{\"agent_id\":\"a\",\"task\":\"t\",\"budget\":") +
                                                c.budget + "}");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->budget, c.limits);
  }
}

TEST(DelegationMarker, OlderLineFormIsReadWithAWarning) {
  config::testing::LogLines log;
  const struct {
    const char* text;
    DelegationRequest request;
  } cases[] = {
      // JSON without `task`: the agent id is the whole first line of the JSON text.
      {"__DELEGATION__\n{\"agent_id\":\"a\"}", {"{\"agent_id\":\"a\"}", "", std::nullopt, std::nullopt, {}}},
      {"__DELEGATION__\ncoder\n\nschema\nmore", {"coder", "", std::string("schema\nmore"), std::nullopt, {}}},
      {"__DELEGATION__\ncoder\ndo it", {"coder", "do it", std::nullopt, std::nullopt, {}}},
      {"__DELEGATION__\ncoder", {"coder", "", std::nullopt, std::nullopt, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_delegation_marker(c.text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, c.request);
  }
  EXPECT_GE(log.count("收到旧格式 __DELEGATION__ 标记（一行一段），按 legacy 口径解析"), 1u);
}

TEST(DelegationMarker, OnlyTheExactPrefixIsAMarker) {
  for (const char* text : {" __DELEGATION__\n{\"agent_id\":\"a\",\"task\":\"t\"}", "__DELEGATION__{}", "__DELEGATION_\n",
                           "x"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_delegation_marker(text));
  }
}

}  // namespace
}  // namespace zelt::tools
