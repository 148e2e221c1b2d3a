#include "ai/provider/routing/plan_mode_prefix.hpp"

#include <gtest/gtest.h>

namespace zelt::provider {
namespace {

TEST(PlanModePrefix, TakesThePrefixAndSetsTheFlagOnlyWhenWordsFollow) {
  const struct {
    std::string text;
    std::optional<std::string> rest;
  } cases[] = {
      {"? 整理一下周报", "整理一下周报"},
      {"?整理一下周报", "整理一下周报"},
      {"？ plan the release", "plan the release"},
      {"？plan the release", "plan the release"},
      {"  \n?   spaced words  \n", "spaced words"},
      {"?", std::nullopt},
      {"?   ", std::nullopt},
      {" ？ ", std::nullopt},
      {"what now?", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_plan_mode_prefix(c.text), c.rest);
    bool flag = false;
    const std::string used = take_plan_mode_prefix(flag, c.text);
    EXPECT_EQ(flag, c.rest.has_value());
    EXPECT_EQ(used, c.rest.value_or(c.text));
  }
}

}  // namespace
}  // namespace zelt::provider
