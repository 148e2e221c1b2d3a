// Test helpers of the permission tests: an MCP registry and a custom tool installed for a scope.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "ai/permissions/mcp_tool_registry.hpp"
#include "ai/tool_catalog/registry/custom_tool.hpp"

namespace zelt::permissions::testing {

// Installs a registry that knows the given "SERVER/TOOL" keys exactly (untrimmed); removes it
// again at the end of the scope.
class ScopedMcpRegistry {
 public:
  explicit ScopedMcpRegistry(std::map<std::string, McpToolEntry> entries) {
    install_mcp_tool_lookup([entries = std::move(entries)](std::string_view server, std::string_view tool)
                                -> std::optional<McpToolEntry> {
      const auto it = entries.find(std::string(server) + "/" + std::string(tool));
      if (it == entries.end()) return std::nullopt;
      return it->second;
    });
  }
  ~ScopedMcpRegistry() { install_mcp_tool_lookup({}); }
  ScopedMcpRegistry(const ScopedMcpRegistry&) = delete;
  ScopedMcpRegistry& operator=(const ScopedMcpRegistry&) = delete;
};

// Registers one custom tool named `name` for the scope.
class ScopedCustomTool {
 public:
  explicit ScopedCustomTool(std::string name) {
    (void)tools::replace_custom_tools({tools::CustomTool{.name = std::move(name), .description = "test tool",
                                                         .parameters = nlohmann::json::object(),
                                                         .command_template = "echo {x}",
                                                         .source = std::nullopt}});
  }
  ~ScopedCustomTool() { (void)tools::replace_custom_tools({}); }
  ScopedCustomTool(const ScopedCustomTool&) = delete;
  ScopedCustomTool& operator=(const ScopedCustomTool&) = delete;
};

}  // namespace zelt::permissions::testing
