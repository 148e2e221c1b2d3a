#include "ai/session/delegation/delegation_record.hpp"

#include <utility>

namespace zelt::delegation {

void remember_completed_delegation(std::vector<CompletedDelegation>& completed, CompletedDelegation entry) {
  completed.push_back(std::move(entry));
  if (completed.size() > kCompletedDelegationLimit)
    completed.erase(completed.begin(), completed.end() - static_cast<std::ptrdiff_t>(kCompletedDelegationLimit));
}

}  // namespace zelt::delegation
