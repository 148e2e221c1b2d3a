// What a front end shows of one running delegation: its latest non-empty assistant message, its
// recent tool steps and its latest result text, read from the sub-agent's own messages by the
// delegation code (SessionServices::load_delegation_view). Plain records; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelt::delegation {

// One tool step of a sub-agent: the call, its tool name, a short detail of its arguments and its
// state (below 2 while the step is still open).
struct DelegationStep {
  std::string call_id;
  std::string name;
  std::string detail;
  std::uint8_t state = 0;
  bool operator==(const DelegationStep&) const = default;
};

struct DelegationView {
  std::string last_message;
  std::vector<DelegationStep> steps;
  std::string result;
  bool operator==(const DelegationView&) const = default;
};

}  // namespace zelt::delegation
