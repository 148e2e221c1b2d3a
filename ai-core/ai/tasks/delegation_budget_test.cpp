#include "ai/tasks/delegation_budget.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace zelt::tasks {
namespace {

TEST(ClampDelegationBudget, RequestsStayWithinTheEstimateAndTheContextBounds) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Requests are {max_rounds, max_calls, max_context_pct}, each possibly absent.
  const struct {
    const char* name;
    DelegationBudgetRequest requested;
    DelegationEstimate estimate;
    DelegationBudget want;
  } cases[] = {
      {"nothing requested", {}, {12, 30}, {12, 30, 90}},
      {"more rounds than estimated", {50, {}, {}}, {12, 30}, {12, 30, 90}},
      {"fewer calls than estimated", {{}, 7, {}}, {12, 30}, {12, 7, 90}},
      {"zero rounds requested", {0, 0, {}}, {12, 30}, {1, 1, 90}},
      {"zero estimate", {}, {0, 0}, {1, 1, 90}},
      {"request against a zero estimate", {5, 5, {}}, {0, 0}, {1, 1, 90}},
      {"largest counts", {kMax, {}, {}}, {kMax, kMax}, {kMax, kMax, 90}},
      {"context below the floor", {{}, {}, 5}, {3, 3}, {3, 3, 20}},
      {"context above the ceiling", {{}, {}, 95}, {3, 3}, {3, 3, 90}},
      {"context within the bounds", {{}, {}, 45}, {3, 3}, {3, 3, 45}},
      {"context zero", {{}, {}, 0}, {3, 3}, {3, 3, 20}},
      {"context at most", {{}, {}, 255}, {3, 3}, {3, 3, 90}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clamp_delegation_budget(c.requested, c.estimate), c.want);
  }
}

}  // namespace
}  // namespace zelt::tasks
