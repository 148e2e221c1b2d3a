// The MCP tool index: one process-wide entry per tool of every server the pool connected, under
// "SERVER/TOOL" (no tenant in the key: the latest registration wins), saying what the permission
// side needs of it: the class of the leading verb of its name, the risk that follows and whether
// calling it may change something (and so needs the user's confirmation). Every connect through
// the pool registers its tools; every reload empties the whole index; nothing else removes an
// entry, so a tool that a server stops listing keeps its entry. Any thread; the index has a mutex
// of its own, held for the whole of one server's list.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ai/mcp/mcp_server_entry.hpp"
#include "ai/permissions/mcp_tool_registry.hpp"

namespace zelt::mcp {

// Risk as a byte: Low 0, Medium 1, High 2.
enum class McpToolRisk : std::uint8_t { Low, Medium, High };

// "Low", "Medium" or "High".
std::string_view mcp_tool_risk_name(McpToolRisk risk);

struct McpToolIndexEntry {
  std::string server;
  std::string tool;
  std::string description;
  std::uint8_t verb_class = 1;  // permissions::tool_verb_class of the name: 0 reads, 1 writes, 3 executes
  McpToolRisk risk = McpToolRisk::Medium;  // Low for class 0, High for class 3, else Medium
  bool mutating = true;                    // every class but 0; such a call needs confirmation
  // The permission category the class stands for.
  permissions::ToolCategory category() const { return static_cast<permissions::ToolCategory>(verb_class); }
  bool operator==(const McpToolIndexEntry&) const = default;
};

// Puts one entry per tool of `tools` (a server's list, in order) under `server`, replacing an
// entry of the same key; entries of tools the list no longer has stay. The server's read-only
// hint plays no part.
void register_mcp_tool_classes(std::string_view server, std::span<const McpToolDescriptor> tools);

// A copy of the entry of exactly `server` "/" `tool` (letter case counts, nothing trimmed), or
// nothing.
std::optional<McpToolIndexEntry> lookup_mcp_tool_entry(std::string_view server, std::string_view tool);

// Empties the index (all tenants).
void clear_mcp_tool_index();

// Makes the index the one the confirmation gate and the risk of a tool call read
// (permissions::install_mcp_tool_lookup). Call at start-up.
void install_mcp_tool_index();

}  // namespace zelt::mcp
