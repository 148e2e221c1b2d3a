#include "ai/agents/builtin_capabilities.hpp"

#include <gtest/gtest.h>

namespace zelt::agents {
namespace {

using config::AgentCapability;
using config::AgentCapabilityMap;
using Names = std::vector<std::string>;

AgentCapability deny(Names names) {
  AgentCapability capability;
  capability.tools_deny = std::move(names);
  return capability;
}

const AgentCapabilityMap kDefaults = {
    {"editor", deny({"run_shell_command", "bg_shell", "terminal_command", "run_project_tests", "web_search",
                     "fetch_url", "download_file", "copy_website", "browser_navigate", "browser_snapshot",
                     "browser_act", "browser_status"})},
    {"scout", deny({"write_file", "run_shell_command", "bg_shell", "terminal_command", "run_project_tests"})},
    {"risk", deny({"write_file", "run_shell_command", "bg_shell", "terminal_command", "run_project_tests"})},
    {"market-analyst", deny({"bg_shell", "terminal_command"})},
    {"research-analyst", deny({"bg_shell", "terminal_command"})},
    {"strategist", deny({"bg_shell", "terminal_command"})},
    {"paper-executor", deny({"bg_shell", "terminal_command"})},
};

TEST(BuiltinCapabilities, AnEmptyMapGetsExactlyTheSevenDefaults) {
  AgentCapabilityMap map;
  ensure_builtin_agent_capabilities(map);
  EXPECT_EQ(map, kDefaults);
  // Loading the same configuration again gives the same map.
  ensure_builtin_agent_capabilities(map);
  EXPECT_EQ(map, kDefaults);
}

TEST(BuiltinCapabilities, TheEditorRestrictionIsTheTwelveDeniedToolsAlone) {
  const AgentCapability restriction = editor_tool_restriction();
  EXPECT_EQ(restriction, kDefaults.at("editor"));
  EXPECT_EQ(restriction.tools_deny.size(), 12u);
  EXPECT_FALSE(restriction.tools_allow.has_value());
  EXPECT_FALSE(restriction.max_tier.has_value());
  EXPECT_FALSE(restriction.skills_allow.has_value());
}

TEST(BuiltinCapabilities, StoredEntriesWinAndOnlyTheAnalysisRolesLoseWriteFileDenials) {
  AgentCapability allow_write;
  allow_write.tools_allow = Names{"write_file"};
  const struct {
    const char* id;
    AgentCapability stored;
    AgentCapability after;
  } cases[] = {
      {"editor", deny({"write_file"}), deny({"write_file"})},
      {"scout", deny({"write_file"}), deny({"write_file"})},
      {"strategist", deny({"write_file", "bg_shell", "write_file"}), deny({"bg_shell"})},
      {"market-analyst", deny({"write_file"}), deny({})},
      {"paper-executor", allow_write, allow_write},
      {"developer", deny({"write_file"}), deny({"write_file"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    AgentCapabilityMap map = {{c.id, c.stored}};
    ensure_builtin_agent_capabilities(map);
    EXPECT_EQ(map.at(c.id), c.after);
    AgentCapabilityMap want = kDefaults;
    want[c.id] = c.after;
    EXPECT_EQ(map, want);
  }
}

}  // namespace
}  // namespace zelt::agents
