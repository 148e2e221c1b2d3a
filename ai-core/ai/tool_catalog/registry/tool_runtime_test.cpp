#include "ai/tool_catalog/registry/tool_runtime.hpp"

#include <gtest/gtest.h>

#include "ai/tool_catalog/registry/tool_registry_testing.hpp"

namespace zelt::tools {
namespace {

TEST(ToolRuntime, TheTextFormIsTheVariantsNameAsWritten) {
  const struct {
    ToolRuntime runtime;
    std::string_view text;
  } cases[] = {{ToolRuntime::Local, "Local"}, {ToolRuntime::Ide, "Ide"}, {ToolRuntime::Mcp, "Mcp"},
               {ToolRuntime::Plugin, "Plugin"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tool_runtime_name(c.runtime), c.text);
  }
}

TEST(ToolRuntime, EachToolIsCarriedOutWhereItsKindSays) {
  testing::ScopedCustomTools tools({testing::custom_tool("plug_echo", "plugin:echoes"),
                                    testing::custom_tool("blank_plugin", "plugin:"),
                                    testing::custom_tool("user_echo"), testing::custom_tool("noted", "manual")});
  const struct {
    std::string_view name;
    ToolRuntime runtime;
  } cases[] = {
      {"mcp_call", ToolRuntime::Mcp},          {"mcp_status", ToolRuntime::Mcp},
      {"open_file", ToolRuntime::Ide},         {"notebook_run_cell", ToolRuntime::Ide},
      {"terminal_command", ToolRuntime::Ide},  {"plug_echo", ToolRuntime::Plugin},
      {"blank_plugin", ToolRuntime::Plugin},   {"user_echo", ToolRuntime::Local},
      {"noted", ToolRuntime::Local},           {"read_file", ToolRuntime::Local},
      {"MCP_CALL", ToolRuntime::Local},        {"unknown_tool", ToolRuntime::Local},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tool_runtime_kind(c.name), c.runtime);
  }
}

}  // namespace
}  // namespace zelt::tools
