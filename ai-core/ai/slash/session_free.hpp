// The slash commands that need no session, for the chats and the inbound listener that receive
// them before any session is opened, and the handlers of "/search", "/tools" and "/dreaming"
// that the session's executor shares. Each call loads the configuration anew, so a change of the
// file shows in the next command. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ai/config/ai_config.hpp"
#include "ai/slash/slash_command.hpp"

namespace zelt::slash {

// The answer to `line` when it is a slash command that needs no session (help, status, dreaming,
// MCP, pairing, skills, tools, workflows, the configuration reload, the search); nothing for any
// other line, which the caller handles as usual (a turn or the session's own slash command).
std::optional<std::string> run_session_free_command(std::string_view line);

// "/search": brings the conversation full-text index up to date and answers at most 8 hits for
// `query`, of `agent_id` and `project_root` when given (a session passes its own; a remote chat
// without a session passes neither). A blank query answers the usage text; a failed search
// answers "会话搜索失败: {}". Opens its own database connection.
std::string run_search_command(std::string_view query, std::optional<std::string_view> agent_id,
                               std::optional<std::string_view> project_root);

// "/tools": `reload` reloads the custom tools with the plugins rescanned ("已加载 {} 个工具插件。"),
// `market` lists the plugin market, `install` installs from it and then reloads ("{}\n{}" with the
// installer's text and the reload report; an installer's error alone). Blocks for downloads.
std::string run_tools_command(const ToolsCommand& command);

// "/dreaming": the dreaming status text, a forced sweep ("梦境扫掠完成：Light {} REM {} Deep {}
// staging {}" / "梦境扫掠失败: {}") or the manual promotion ("已晋升 {} 条 staging" / "晋升失败: {}"),
// with the settings of `config`. Blocks for the sweep.
std::string run_dreaming_command(const config::AiConfig& config, DreamingAction action);

}  // namespace zelt::slash
