#include "ai/tools/registry/turn_grants.hpp"

namespace zelt::tools {

std::optional<TurnToolGrant> find_turn_tool_grant(std::string_view) { return std::nullopt; }

std::vector<std::string> turn_granted_tool_names() { return {}; }

}  // namespace zelt::tools
