// The registration of the built-in tool bodies of this library in the one table of tool bodies:
// content search, log reading, the IDE state and listing tools, the plan and task-board update
// tool and the shell and background-task tools; and the dispatcher's count of custom tool uses.
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/builtin_tools/content_search.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::tools::builtin {

// `search_in_files` (also named `search_files_tool`): the content search over the call's search
// roots; the missing-query text or require_workspace_root's text on failure.
std::expected<std::string, std::string> search_in_files(const nlohmann::json& arguments, const ToolContext& context,
                                                        const ContentSearchDeps& deps = {});

// True when the call's configuration asks for replies in English.
bool replies_in_english(const ToolContext& context);

// Registers search_in_files, read_logs, get_app_state, notebook_summary, list_agents,
// list_api_profiles, list_media_apis, update_workflow, report_execution_plan,
// report_task_progress, fetch_url, download_file, batch_tools, product_help, config_schema, the
// tools that answer in text (generate_password, parse_tabular, calculate_statistics, clean_data,
// normalize_data, linear_regression, count_words, generate_toc, outline_document, list_symbols,
// export_document, query_database, db_execute), the media tools (media_image, media_audio,
// media_video), the MCP tools (mcp_call, mcp_status, on both
// roads), the e-mail tools (send_email, check_email, compose_email, download_email_attachment),
// the project tools (git_log, git_diff, git_init, get_diagnostics, run_project_tests, and
// git_set_remote and forge while the forge client's table is installed), the delegation worktree
// tool (worktree) and the desktop tool (computer) on the dispatcher's road
// (the approved road falls back to it) and the shell bodies on theirs
// (register_shell_tool_bodies), and adds the custom tool use count, the file name search, the
// site copier, the document converter, the tool listing, the model's vision test, the container
// policy of the tools outside the shell and the screenshot body to the installed dispatch services; the built-in agents' tool list becomes the Core and Standard tools
// that run. Idempotent; call at start-up, after the dispatch services are installed.
void register_builtin_tool_bodies();

}  // namespace zelt::tools::builtin
