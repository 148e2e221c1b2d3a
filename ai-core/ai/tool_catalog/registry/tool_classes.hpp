// Small classifications of one tool call that the gate, the batch executor and the result
// handling ask: the registry's risk level, whether a call only reads from an outside service,
// whether it counts as an action with outside effects, whether its result brings outside content,
// and whether a Model Context Protocol call needs the user's confirmation. Any thread; no failure.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zelt::tools {

// 3 for a custom tool, 0 for a name that is neither a custom nor a catalogue tool, else
// builtin_tool_risk_level() of the legacy-renamed name and the kind of its catalogue entry.
int tool_risk_level(std::string_view name);

// Answers whether the server tool `tool` of MCP server `server` (both trimmed, not blank) needs
// confirmation, or none when it does not know the tool.
using McpToolClassifier = std::function<std::optional<bool>(std::string_view server, std::string_view tool)>;

// Installs the classification of the MCP client (empty: none). Until one is installed, or when it
// does not know a tool, every MCP call needs confirmation.
void install_mcp_tool_classifier(McpToolClassifier classifier);

// For the arguments of an `mcp_call`: true when `server` or `tool` is missing or blank, and
// otherwise unless the installed classification knows the tool as read-only.
bool mcp_call_needs_confirmation(const nlohmann::json& arguments);

// For `mcp_call` whether it needs no confirmation; true for `mcp_status`; else whether the risk
// level is 2.
bool is_io_read_call(std::string_view name, const nlohmann::json& arguments);

// Whether a completed call counts as an action with outside effects: `email` sending (or without
// an action), an `mcp_call` that needs confirmation, `database` executing, and other catalogue
// tools of kind Write or AppControl; never the shell tools, the access requests, `update_workflow`,
// custom tools or unknown names.
bool counts_as_external_action(std::string_view name, const nlohmann::json& arguments);

// Whether the tool's result brings content from outside the system: `read_logs`, `mcp_call`, the
// web tools (kind WebSearch) and custom tools.
bool tool_brings_external_content(std::string_view name);

}  // namespace zelt::tools
