// The MCP tools: `mcp_call`, through which the model calls one tool of an MCP server under the
// tenant's and the container's policies, and `mcp_status`, the state of the MCP pool. Both run on
// the thread of the tool call and block it (a call at most about the pool's 120 seconds).
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::tools::builtin {

// Checks the call (`server` and `tool`, trimmed, as texts; `arguments` an empty object when
// missing, null kept), the tenant's MCP policy, a cancelled turn and the container policy, logs
// the call's classes when the tool index knows the tool, and runs it through the pool with the
// call's MCP settings and project root. The pool's or the transport's text, or the refusal:
// "缺少 server", "缺少 tool", "⛔ 租户策略不允许调用 MCP 工具 `{}/{}`",
// "⏹ mcp_call 已被用户中止（未发起调用）" or the container policy's text. Asks no confirmation:
// the gate decides that before the call gets here.
std::expected<std::string, std::string> run_mcp_call_tool(const nlohmann::json& arguments, const ToolContext& context);

// "MCP 未启用（task.mcp.enabled=false）" when MCP is off; else the pool's auto-start for the
// call's project root, then the pool's status text.
std::string mcp_status_tool(const ToolContext& context);

}  // namespace zelt::tools::builtin
