// The classes of a server's tools as the pool registers them, read back by key.
#include "ai/mcp/pool/mcp_tool_index.hpp"

#include <gtest/gtest.h>

namespace zelt::mcp {
namespace {

McpToolDescriptor index_test_tool(std::string name, std::string description = "d") {
  McpToolDescriptor tool;
  tool.name = std::move(name);
  tool.description = std::move(description);
  return tool;
}

class McpToolIndexTest : public ::testing::Test {
 protected:
  void SetUp() override { clear_mcp_tool_index(); }
  void TearDown() override { clear_mcp_tool_index(); }
};

TEST_F(McpToolIndexTest, EachToolIsClassifiedByTheVerbItsNameBeginsWith) {
  const std::vector<McpToolDescriptor> tools{index_test_tool("get_status", "状态"), index_test_tool("run_query"),
                                             index_test_tool("commit"), index_test_tool("ListRefs")};
  register_mcp_tool_classes("git", tools);
  const struct {
    const char* tool;
    std::uint8_t verb_class;
    McpToolRisk risk;
    bool mutating;
  } cases[] = {
      {"get_status", 0, McpToolRisk::Low, false},
      {"run_query", 3, McpToolRisk::High, true},
      {"commit", 1, McpToolRisk::Medium, true},
      {"ListRefs", 0, McpToolRisk::Low, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    const auto entry = lookup_mcp_tool_entry("git", c.tool);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->server, "git");
    EXPECT_EQ(entry->tool, c.tool);
    EXPECT_EQ(entry->verb_class, c.verb_class);
    EXPECT_EQ(entry->risk, c.risk);
    EXPECT_EQ(entry->mutating, c.mutating);
  }
  EXPECT_EQ(lookup_mcp_tool_entry("git", "get_status")->description, "状态");
  EXPECT_EQ(lookup_mcp_tool_entry("git", "get_status")->category(), permissions::ToolCategory::Read);
  EXPECT_EQ(lookup_mcp_tool_entry("git", "run_query")->category(), permissions::ToolCategory::Shell);
  EXPECT_EQ(lookup_mcp_tool_entry("Git", "get_status"), std::nullopt);
  EXPECT_EQ(lookup_mcp_tool_entry("other", "get_status"), std::nullopt);
}

// A server registered again after its list changed: the tools it still lists are replaced, the
// ones it dropped keep their entries.
TEST_F(McpToolIndexTest, RegisteringAgainReplacesListedToolsAndKeepsVanishedOnes) {
  register_mcp_tool_classes("git", std::vector{index_test_tool("get_status", "旧"), index_test_tool("run_query")});
  register_mcp_tool_classes("git", std::vector{index_test_tool("get_status", "新")});
  EXPECT_EQ(lookup_mcp_tool_entry("git", "get_status")->description, "新");
  const auto vanished = lookup_mcp_tool_entry("git", "run_query");
  ASSERT_TRUE(vanished);
  EXPECT_EQ(vanished->verb_class, 3);
}

}  // namespace
}  // namespace zelt::mcp
