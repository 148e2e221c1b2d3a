// Read-only tools that answer from what the agent holds in memory: the IDE's application state
// (`get_app_state`), one tab's notebook summary (`notebook_summary`), the agents the user can
// switch to (`list_agents`) and the API profiles with their availability (`list_api_profiles`).
// Any thread; no files are touched.
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::tools::builtin {

// The answer of the two IDE tools for a call without an application state.
inline constexpr std::string_view kAppStateUnavailable = "（应用状态不可用）";

// The snapshot's indented JSON, then the active editor line (the context's document path, else
// the path of the tab at `active_tab`) with the buffer's character count and the reading hint.
std::string get_app_state_tool(const ToolContext& context);

// The `notebook_summary` of the tab at `tab_index` (else `active_tab`); fails with
// "标签 {} 不存在" or "标签 {} 不是 Notebook".
std::expected<std::string, std::string> notebook_summary_tool(const nlohmann::json& arguments,
                                                              const ToolContext& context);

// "可用 Agent：" and one line per built-in agent not hidden, then the custom agents whose id was
// not listed yet, marked "[自定义]".
std::string list_agents_tool(const config::AiConfig& config);

// The switching mode and the current profile id, then the profiles by ascending priority (ties
// in configuration order) with their availability and the current mark.
std::string list_api_profiles_tool(const config::AiConfig& config);

}  // namespace zelt::tools::builtin
