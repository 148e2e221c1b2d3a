// The per-thread sub-agent scope: while it is set, no tool or permission check on this thread
// consults the grants the user opened for the current turn, so a delegated sub-agent does not
// inherit what was opened for its parent's turn. Clear when a thread starts; only its own thread
// reads or writes it.
#pragma once

#include <utility>

namespace zelt::tools {

// Whether the calling thread is inside a sub-agent scope.
bool in_sub_agent_scope();

// Sets the flag to `inside` and gives its previous value (for callers that cannot hold a scope
// object across the span, such as set_turn_grants_suppressed()).
bool set_sub_agent_scope(bool inside);

// Sets the flag for its lifetime and puts the previous value back on every way out, so scopes nest.
class SubAgentScope {
 public:
  SubAgentScope();
  ~SubAgentScope();
  SubAgentScope(const SubAgentScope&) = delete;
  SubAgentScope& operator=(const SubAgentScope&) = delete;

 private:
  bool previous_;
};

// Runs `operation` inside a sub-agent scope and gives its result.
template <class Operation>
decltype(auto) with_sub_agent_scope(Operation&& operation) {
  SubAgentScope scope;
  return std::forward<Operation>(operation)();
}

}  // namespace zelt::tools
