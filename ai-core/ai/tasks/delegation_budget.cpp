#include "ai/tasks/delegation_budget.hpp"

#include <algorithm>

namespace zelt::tasks {

namespace {

std::uint64_t clamp_count(std::optional<std::uint64_t> requested, std::uint64_t estimate) {
  const std::uint64_t wanted = requested.value_or(estimate);
  if (wanted == 0) return 1;
  return std::min(wanted, std::max<std::uint64_t>(estimate, 1));
}

}  // namespace

DelegationBudget clamp_delegation_budget(const DelegationBudgetRequest& requested, const DelegationEstimate& estimate) {
  return DelegationBudget{
      .rounds = clamp_count(requested.max_rounds, estimate.rounds),
      .calls = clamp_count(requested.max_calls, estimate.calls),
      .context_pct = requested.max_context_pct ? std::clamp(*requested.max_context_pct, kMinContextPct, kMaxContextPct)
                                               : kDefaultContextPct,
  };
}

}  // namespace zelt::tasks
