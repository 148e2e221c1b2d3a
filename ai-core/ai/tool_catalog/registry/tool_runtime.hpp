// Where the calls of a tool are carried out: by the agent itself, by the connected IDE, by an MCP
// server or by a plugin's command. The console's tool listing shows it for each tool.
#pragma once

#include <span>
#include <string_view>

namespace zelt::tools {

enum class ToolRuntime { Local, Ide, Mcp, Plugin };
// The name the tool registry's callers know the same type by.
using ToolRuntimeKind = ToolRuntime;

// The variant's name exactly: "Local", "Ide", "Mcp", "Plugin" (listings lower-case it).
std::string_view tool_runtime_name(ToolRuntime runtime);

// The editor actions: tools that only a connected IDE carries out (the dispatcher refuses them
// without one). In catalogue order.
std::span<const std::string_view> editor_action_names();

// The runtime of the tool named `name` (exactly, no alias applied): Mcp for the MCP tools
// (`mcp_call`, `mcp_status`), Plugin for a registered custom tool whose source is a plugin's
// ("plugin:…"), Ide for an editor action, Local for everything else. Reads the custom tool
// registry under its read lock. Any thread.
ToolRuntime tool_runtime_kind(std::string_view name);

}  // namespace zelt::tools
