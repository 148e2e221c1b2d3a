// The tool grants the user opened for the current turn, read on the calling thread. Grants are not
// opened in this build yet: no thread holds any, so nothing is found and nothing is granted.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::tools {

// One grant of the current turn, under a tool's name.
struct TurnToolGrant {
  std::string tool_name;
};

// A copy of the calling thread's turn grant named exactly `tool_name`; none when there is none.
std::optional<TurnToolGrant> find_turn_tool_grant(std::string_view tool_name);

// The names of the calling thread's turn grants, in grant order.
std::vector<std::string> turn_granted_tool_names();

}  // namespace zelt::tools
