#include "ai/agent_org/branch_slug.hpp"

#include <gtest/gtest.h>

namespace zelt::agent_org {
namespace {

TEST(BranchSlug, KeepsLettersDigitsAndDashesAndReplacesTheRest) {
  const struct {
    const char* text;
    const char* slug;
  } cases[] = {
      {"developer", "developer"},
      {"qa__coder", "qa__coder"},
      {"a/b", "a_b"},
      {"a b", "a_b"},
      {"Team-X.v2", "Team-X_v2"},
      {"../etc", "___etc"},
      {"前端 组", "前端_组"},
      {"Ünïcode", "Ünïcode"},
      {"x\xff" "y", "x_y"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(slugify_for_branch(c.text), c.slug);
  }
}

}  // namespace
}  // namespace zelt::agent_org
