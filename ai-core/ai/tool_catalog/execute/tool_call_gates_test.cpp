#include "ai/tool_catalog/execute/tool_call_gates.hpp"

#include <gtest/gtest.h>

#include "ai/tool_catalog/registry/turn_grants.hpp"

namespace zelt::tools {
namespace {

// A grant of the turn lets a call past the category tests, except while a call the user decided
// runs: then the switch the decided-call road sets hides every grant of the turn.
TEST(ToolCallGates, ATurnGrantAppliesUnlessTheDecidedCallSwitchIsSet) {
  const TurnToolGrants saved = install_turn_tool_grants(std::vector<TurnToolGrant>{{"write_file", true, GrantScope::Turn}});
  EXPECT_TRUE(turn_grant_applies("write_file"));
  EXPECT_FALSE(turn_grant_applies("read_file"));

  const bool previous = set_turn_grants_suppressed(true);
  EXPECT_FALSE(turn_grant_applies("write_file"));
  set_turn_grants_suppressed(previous);
  EXPECT_TRUE(turn_grant_applies("write_file"));
  restore_turn_tool_grants(saved);
}

}  // namespace
}  // namespace zelt::tools
