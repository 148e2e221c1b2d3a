// The permission classes that the Model Context Protocol tool registry records for server tools,
// reached through one process-wide lookup that the MCP client installs. Until one is installed
// (and for every tool it does not know) the lookup finds nothing, and the classifications of
// tool_call_class.hpp fall back to the tool's name.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "ai/tool_catalog/registry/tool_def.hpp"

namespace zelt::permissions {

using ToolCategory = tools::ToolKind;

struct McpToolEntry {
  ToolCategory category = ToolCategory::Write;
  std::uint8_t risk = 1;  // 0 low, 1 medium, 2 high
  bool needs_approval = true;

  bool operator==(const McpToolEntry&) const = default;
};

// Answers for the registry key "SERVER/TOOL"; nothing for a tool it does not know.
using McpToolLookup = std::function<std::optional<McpToolEntry>(std::string_view server, std::string_view tool)>;

// Installs the registry's lookup (empty: none), and with it the tool registry's MCP
// classification (tools::install_mcp_tool_classifier): a registered tool needs confirmation
// unless its category is Read. Any thread.
void install_mcp_tool_lookup(McpToolLookup lookup);

// The registry entry of `tool` on `server`, or nothing. Any thread.
std::optional<McpToolEntry> lookup_mcp_tool_entry(std::string_view server, std::string_view tool);

}  // namespace zelt::permissions
