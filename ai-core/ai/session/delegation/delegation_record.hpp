// The records a parent session keeps of its finished delegations: the `DelegationRecord` of each
// attempt (saved with the conversation), the `PendingDelegationDelivery` of a result still on
// its way to the parent's tool call (saved with the work-session state; both declared with the
// conversation store, which saves them), and the completed-delegations list, by which a later
// delegation of the same work is refused. Driver thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ai/conversation/delegation_records.hpp"

namespace zelt::delegation {

using conversation::DelegationRecord;
using conversation::PendingDelegationDelivery;

// One completed delegation: who did it, the task's words lower-cased and joined by single spaces
// (normalize_task_text), the task as delegated, and the parent's count of user messages then.
struct CompletedDelegation {
  std::string agent_id;
  std::string agent_name;
  std::string normalized_task;
  std::string task;
  std::uint64_t user_message_count = 0;
  bool operator==(const CompletedDelegation&) const = default;
};

// The completed-delegations list keeps the last this many.
inline constexpr std::size_t kCompletedDelegationLimit = 16;

// Appends `entry`, dropping the oldest so that at most kCompletedDelegationLimit remain.
void remember_completed_delegation(std::vector<CompletedDelegation>& completed, CompletedDelegation entry);

}  // namespace zelt::delegation
