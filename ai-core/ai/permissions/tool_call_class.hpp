// What kind of access one tool call needs and how risky it is, also for the tools the catalogue
// does not describe well: merged tools whose `action` decides between reading and changing, custom
// tools, and the server tools reached through `mcp_call` (classified by the MCP registry, else by
// the leading verb of their name). Read by the task-run approval, the confirmation requirement
// and the tool summaries. Pure functions of their inputs, the catalogue, the custom tool registry
// and the MCP registry; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/permissions/mcp_tool_registry.hpp"

namespace zelt::permissions {

// The display names "Read", "Write", "AppControl", "Shell", "WebSearch".
std::string_view tool_category_name(ToolCategory category);

// The category of a call: after the legacy rename, `manage_profile` is Shell; `self_config` is
// Read for the `action` "audit" or "get" and Shell otherwise; `database` Read for "query" and
// Shell otherwise; `mcp_call` by its server tool (Write when `server` or `tool` is blank or no
// text); a catalogue tool its catalogue kind; a custom tool Shell. Nothing for an unknown tool.
std::optional<ToolCategory> tool_call_category(std::string_view name, const nlohmann::json& arguments);

// The risk level (0 low, 1 medium, 2 high) by the same rows: 2 for the Shell rows, 0 for the Read
// rows, the catalogue risk, 2 for a custom tool; for `mcp_call` 2 when `server` or `tool` is empty
// or no text, else the server tool's risk looked up with the names as given (untrimmed).
std::optional<std::uint8_t> tool_call_risk(std::string_view name, const nlohmann::json& arguments);

// The registry's classes of a server tool, else derived from the name: the category of
// is_read_only_tool_verb; risk Read 0, Write 1, AppControl 1, Shell 2 (WebSearch 0); approval
// needed unless the category is Read.
ToolCategory mcp_tool_category(std::string_view server, std::string_view tool);
std::uint8_t mcp_tool_risk(std::string_view server, std::string_view tool);
bool mcp_tool_needs_approval(std::string_view server, std::string_view tool);

// The category a tool name's leading verb suggests (ASCII letters lower-cased): Read for "read",
// "get", "list", "search", "query", "fetch", "describe", "show"; Shell for "run", "exec", "shell",
// "bash", "command"; Write for every other name.
ToolCategory is_read_only_tool_verb(std::string_view name);

// The same verb classes as the byte the MCP tool classes store: 0 for a reading verb, 3 for an
// executing verb, 1 for every other name (the numbers of the categories Read, Shell and Write).
std::uint8_t tool_verb_class(std::string_view name);

// The category that decides whether an `mcp_call` only reads: Write when `server` or `tool`
// (trimmed) is missing or blank, else the registry's category of the server tool, else
// is_read_only_tool_verb of the trimmed tool name. Every category but Read means not read-only.
ToolCategory mcp_call_confirmation_category(const nlohmann::json& arguments);

// True for an `mcp_call` whose category is Read and for a catalogue tool (after the legacy
// rename) of kind Read or WebSearch; false for custom and unknown tools.
bool is_read_only_external_tool_call(std::string_view name, const nlohmann::json& arguments);

}  // namespace zelt::permissions
