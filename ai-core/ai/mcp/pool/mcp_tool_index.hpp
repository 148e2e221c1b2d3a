// The MCP tool index: one process-wide entry per tool of every server the pool connected, under
// "SERVER/TOOL" (no tenant in the key: the latest registration wins), saying what the permission
// side needs of it: its category from the leading verb of its name, the risk that follows and
// whether calling it needs the user's confirmation. Every connect through the pool registers its
// tools; every reload empties the whole index; nothing else removes an entry. Any thread; the
// index has a mutex of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/permissions/mcp_tool_registry.hpp"

namespace zelt::mcp {

class McpClient;

enum class McpToolRisk { Low, Medium, High };

// "Low", "Medium" or "High".
std::string_view mcp_tool_risk_name(McpToolRisk risk);

struct McpToolIndexEntry {
  std::string server;
  std::string tool;
  std::string description;
  bool confirm = true;  // true unless the category is Read
  McpToolRisk risk = McpToolRisk::Medium;
  permissions::ToolCategory category = permissions::ToolCategory::Write;
  bool operator==(const McpToolIndexEntry&) const = default;
};

// Puts one entry per tool of `client`, in order, under `server`, replacing an entry of the same
// key. The server's read-only hint plays no part.
void register_mcp_tools(std::string_view server, const McpClient& client);

// A copy of the entry of exactly `server` "/" `tool` (letter case counts, nothing trimmed), or
// nothing.
std::optional<McpToolIndexEntry> lookup_mcp_tool_entry(std::string_view server, std::string_view tool);

// Empties the index (all tenants).
void clear_mcp_tool_index();

// Makes the index the one the confirmation gate and the risk of a tool call read
// (permissions::install_mcp_tool_lookup). Call at start-up.
void install_mcp_tool_index();

}  // namespace zelt::mcp
