// The budget of a delegated sub-task: what the delegation asks for (its `budget` object)
// reconciled with the size estimate of the task before the sub-task is registered. A sub-task may
// ask for less than the estimate, never for more, and its share of the context window stays
// within fixed bounds. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>

namespace zelt::tasks {

// The `budget` object of a delegation; each member may be left out on its own.
struct DelegationBudgetRequest {
  std::optional<std::uint64_t> max_rounds;
  std::optional<std::uint64_t> max_calls;
  std::optional<std::uint8_t> max_context_pct;
  bool operator==(const DelegationBudgetRequest&) const = default;
};

// The delegation's own estimate of the task's size.
struct DelegationEstimate {
  std::uint64_t rounds = 0;
  std::uint64_t calls = 0;
  bool operator==(const DelegationEstimate&) const = default;
};

// What the sub-task gets; logged at registration as budget_rounds, budget_calls and budget_ctx.
struct DelegationBudget {
  std::uint64_t rounds = 0;
  std::uint64_t calls = 0;
  std::uint8_t context_pct = 0;  // percent of the context window
  bool operator==(const DelegationBudget&) const = default;
};

inline constexpr std::uint8_t kDefaultContextPct = 90;
inline constexpr std::uint8_t kMinContextPct = 20;
inline constexpr std::uint8_t kMaxContextPct = 90;

// Rounds and calls: the request (else the estimate), at least 1 and at most max(estimate, 1).
// Context: 90 percent when not asked for, else the request within 20 to 90.
DelegationBudget clamp_delegation_budget(const DelegationBudgetRequest& requested, const DelegationEstimate& estimate);

}  // namespace zelt::tasks
