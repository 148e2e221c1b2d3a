#include "ai/builtin_tools/builtin_tools.hpp"

#include "ai/agents/default_tool_names.hpp"
#include "ai/attachments/document_conversion.hpp"
#include "ai/config_schema/settings_tools.hpp"
#include "ai/media/media_profiles.hpp"
#include "ai/builtin_tools/shell_guards.hpp"
#include "ai/builtin_tools/batch_tools.hpp"
#include "ai/builtin_tools/data_tools.hpp"
#include "ai/builtin_tools/desktop_tools.hpp"
#include "ai/builtin_tools/database_tools.hpp"
#include "ai/builtin_tools/document_tools.hpp"
#include "ai/builtin_tools/email_tools.hpp"
#include "ai/builtin_tools/file_name_search.hpp"
#include "ai/builtin_tools/forge_tool.hpp"
#include "ai/builtin_tools/git_tools.hpp"
#include "ai/builtin_tools/ide_state_tools.hpp"
#include "ai/builtin_tools/log_reading.hpp"
#include "ai/builtin_tools/mcp_tools.hpp"
#include "ai/builtin_tools/media_tools.hpp"
#include "ai/builtin_tools/password_tool.hpp"
#include "ai/builtin_tools/project_check_tools.hpp"
#include "ai/builtin_tools/shell_tools.hpp"
#include "ai/builtin_tools/web_tools.hpp"
#include "ai/builtin_tools/workflow_tools.hpp"
#include "ai/builtin_tools/workflow_update.hpp"
#include "ai/builtin_tools/worktree_tool.hpp"
#include "ai/permissions/tool_disclosure.hpp"
#include "ai/permissions/tool_isolation.hpp"
#include "ai/provider/model_capabilities.hpp"
#include "ai/tool_catalog/custom_tool_stats.hpp"
#include "ai/tool_catalog/execute/dispatch_services.hpp"
#include "ai/tool_catalog/execute/extension_invocation.hpp"
#include "ai/tool_catalog/execute/offered_tools.hpp"
#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "ai/tool_catalog/search_walk_folder.hpp"
#include "ai/sandbox/exec_audit.hpp"

namespace zelt::tools::builtin {
namespace {

ToolBodyOutcome from_result(std::expected<std::string, std::string> result) {
  if (!result) return ToolBodyOutcome::failed(std::move(result.error()));
  return ToolBodyOutcome::output(std::move(*result));
}

template <auto Body>
ToolBody arguments_body() {
  return [](const ToolBodyCall& call) { return from_result(Body(call.arguments)); };
}

template <auto Body>
ToolBody context_body() {
  return [](const ToolBodyCall& call) { return from_result(Body(call.arguments, call.context)); };
}

}  // namespace

bool replies_in_english(const ToolContext& context) {
  return context_config(context).prompt_language == config::PromptLanguage::En;
}

std::expected<std::string, std::string> search_in_files(const nlohmann::json& arguments, const ToolContext& context,
                                                        const ContentSearchDeps& deps) {
  // The missing query is told before the missing work root.
  if (auto query = required_str_arg(arguments, "query"); !query) return std::unexpected(std::move(query.error()));
  auto roots = search_roots(context);
  if (!roots) return std::unexpected(std::move(roots.error()));
  return search_in_roots(arguments, *roots, deps);
}

void register_builtin_tool_bodies() {
  register_tool_body("search_in_files", ToolRoad::Dispatcher,
                     [](const ToolBodyCall& call) { return from_result(search_in_files(call.arguments, call.context)); });
  register_tool_body("read_logs", ToolRoad::Dispatcher, arguments_body<read_log_tool>());
  register_tool_body("get_app_state", ToolRoad::Dispatcher,
                     [](const ToolBodyCall& call) { return ToolBodyOutcome::output(get_app_state_tool(call.context)); });
  register_tool_body("notebook_summary", ToolRoad::Dispatcher, [](const ToolBodyCall& call) {
    return from_result(notebook_summary_tool(call.arguments, call.context));
  });
  register_tool_body("list_agents", ToolRoad::Dispatcher, [](const ToolBodyCall& call) {
    return ToolBodyOutcome::output(list_agents_tool(context_config(call.context)));
  });
  register_tool_body("list_api_profiles", ToolRoad::Dispatcher, [](const ToolBodyCall& call) {
    return ToolBodyOutcome::output(list_api_profiles_tool(context_config(call.context)));
  });
  register_tool_body("list_media_apis", ToolRoad::Dispatcher, [](const ToolBodyCall& call) {
    return ToolBodyOutcome::output(media::media_profiles_summary(context_config(call.context).media_apis));
  });
  register_tool_body("update_workflow", ToolRoad::Dispatcher, arguments_body<update_workflow>());
  register_tool_body("report_execution_plan", ToolRoad::Dispatcher, arguments_body<report_execution_plan>());
  register_tool_body("report_task_progress", ToolRoad::Dispatcher, arguments_body<report_task_progress>());
  register_workflow_tool_bodies();
  register_shell_tool_bodies();
  // The MCP tools, on both roads: a confirmed mcp_call arrives on the approved one.
  register_tool_body("mcp_call", ToolRoad::Both, context_body<run_mcp_call_tool>());
  register_tool_body("mcp_status", ToolRoad::Both,
                     [](const ToolBodyCall& call) { return ToolBodyOutcome::output(mcp_status_tool(call.context)); });
  // The page tools, the batch runner and the two help tools.
  register_tool_body("web_search", ToolRoad::Dispatcher,
                     [](const ToolBodyCall& call) { return from_result(web_search_tool(call.arguments, call.context)); });
  register_tool_body("fetch_url", ToolRoad::Dispatcher,
                     [](const ToolBodyCall& call) { return from_result(fetch_url_tool(call.arguments, call.context)); });
  register_tool_body("download_file", ToolRoad::Dispatcher, [](const ToolBodyCall& call) {
    return from_result(download_file_tool(call.arguments, call.context));
  });
  register_tool_body("batch_tools", ToolRoad::Dispatcher,
                     [](const ToolBodyCall& call) { return from_result(batch_tools(call.arguments, call.context)); });
  register_tool_body("product_help", ToolRoad::Dispatcher, [](const ToolBodyCall& call) {
    return from_result(config_schema::product_help_tool(call.arguments, replies_in_english(call.context)));
  });
  register_tool_body("config_schema", ToolRoad::Dispatcher, [](const ToolBodyCall& call) {
    return from_result(config_schema::config_schema_tool(call.arguments, replies_in_english(call.context)));
  });

  // The tools that answer in text.
  register_tool_body("generate_password", ToolRoad::Dispatcher, arguments_body<password_generator_tool>());
  register_tool_body("parse_tabular", ToolRoad::Dispatcher, context_body<parse_tabular>());
  register_tool_body("calculate_statistics", ToolRoad::Dispatcher, context_body<calculate_statistics>());
  register_tool_body("clean_data", ToolRoad::Dispatcher, context_body<clean_data>());
  register_tool_body("normalize_data", ToolRoad::Dispatcher, context_body<normalize_data>());
  register_tool_body("linear_regression", ToolRoad::Dispatcher, context_body<linear_regression>());
  register_tool_body("count_words", ToolRoad::Dispatcher,
                     [](const ToolBodyCall& call) { return ToolBodyOutcome::output(count_words(call.arguments, call.context)); });
  register_tool_body("generate_toc", ToolRoad::Dispatcher,
                     [](const ToolBodyCall& call) { return ToolBodyOutcome::output(generate_toc(call.context)); });
  register_tool_body("outline_document", ToolRoad::Dispatcher, [](const ToolBodyCall& call) {
    return ToolBodyOutcome::output(outline_document(call.arguments, call.context));
  });
  register_tool_body("list_symbols", ToolRoad::Dispatcher, context_body<list_symbols>());
  register_tool_body("export_document", ToolRoad::Dispatcher, context_body<export_document>());
  register_tool_body("query_database", ToolRoad::Dispatcher, arguments_body<query_database>());
  register_tool_body("db_execute", ToolRoad::Dispatcher, context_body<db_execute>());
  // The media tools, the actions image, audio and video of the merged `media` tool.
  register_tool_body("media_image", ToolRoad::Dispatcher, context_body<media_image>());
  register_tool_body("media_audio", ToolRoad::Dispatcher, context_body<media_audio>());
  register_tool_body("media_video", ToolRoad::Dispatcher, context_body<media_video>());
  // The e-mail tools, the actions of the merged `email` tool.
  register_tool_body("send_email", ToolRoad::Dispatcher, context_body<send_email>());
  register_tool_body("check_email", ToolRoad::Dispatcher, context_body<check_email>());
  register_tool_body("compose_email", ToolRoad::Dispatcher, arguments_body<compose_email>());
  register_tool_body("download_email_attachment", ToolRoad::Dispatcher, context_body<download_email_attachment>());
  // The project tools: git, the checker and the tests; the forge and the remote change wait for
  // the forge client's table.
  register_tool_body("git_log", ToolRoad::Dispatcher, context_body<git_log>());
  register_tool_body("git_diff", ToolRoad::Dispatcher, context_body<git_diff>());
  register_tool_body("git_init", ToolRoad::Dispatcher,
                     [](const ToolBodyCall& call) { return from_result(git_init(call.context)); });
  register_tool_body(
      "git_set_remote", ToolRoad::Dispatcher,
      [](const ToolBodyCall& call) { return from_result(git_set_remote(call.arguments, call.context, *forge_services())); },
      [] { return remote_setting_available(*forge_services()); });
  register_tool_body(
      "forge", ToolRoad::Dispatcher,
      [](const ToolBodyCall& call) { return from_result(forge_tool(call.arguments, call.context, *forge_services())); },
      [] { return forge_tool_available(*forge_services()); });
  register_tool_body("get_diagnostics", ToolRoad::Dispatcher,
                     [](const ToolBodyCall& call) { return from_result(get_diagnostics(call.context)); });
  register_tool_body("run_project_tests", ToolRoad::Dispatcher, context_body<run_project_tests>());
  // The desktop: keyboard and mouse on a virtual machine or the host (capture_screen is the
  // dispatcher's body over the screenshot service installed below).
  register_tool_body("computer", ToolRoad::Dispatcher, context_body<computer_tool>());
  // A delegate's isolated worktree: its status, its diff and the merge back.
  register_tool_body("worktree", ToolRoad::Dispatcher, context_body<worktree_tool>());

  // Keeps every other installed service: the set is copied, one slot filled, and installed back.
  DispatchServices services = *dispatch_services();
  services.count_custom_tool_use = [](std::string_view tool) { record_custom_tool_use(tool); };
  // A turn grant's first use in an organisation is a line of its journal.
  services.journal_grant_use = [](const std::filesystem::path& root, std::string_view org_id, std::string_view tool) {
    record_org_tool_grant_used(root, org_id, tool, "turn");
  };
  // Custom tools run through the shell tool runner, after the template check, with an audit line.
  services.scan_dangerous_command = [](std::string_view command) { return sandbox::find_dangerous_command_fragment(command); };
  services.write_exec_audit = [](std::string_view kind, std::string_view tool, std::string_view command) {
    sandbox::append_exec_audit(kind, tool, command);
  };
  services.run_custom_tool_command = [](std::string_view command, const ToolContext& context) {
    return run_shell_recorded(command, context, nullptr);
  };
  services.search_files = [](const ToolContext& context, std::string_view query) {
    return search_files_by_query(context, query);
  };
  services.copy_website = [](const nlohmann::json& arguments, const ToolContext& context) {
    return copy_website_tool(arguments, context);
  };
  services.convert_document = [](const std::filesystem::path& path) {
    return attachments::convert_document_markitdown(path);
  };
  // The tools that run outside the shell meet the container policy of their configuration; the
  // screenshot body is the desktop one.
  services.container_policy_refusal = [](const config::AiConfig& config, std::string_view tool) {
    return permissions::check_non_shell_container_policy(config, tool);
  };
  services.capture_screen = [](const nlohmann::json& arguments) { return capture_screen_tool(arguments); };
  // The model's tool listing: every tool with the reason for its visibility to the agent.
  services.list_resources = [](const config::AiConfig& config, std::string_view agent_id,
                               const std::optional<std::string>& query, const std::optional<std::string>& tier,
                               bool include_hidden) {
    return permissions::explain_tool_access(permissions::disclosure_facts(config), agent_id, query, tier, include_hidden);
  };
  // The extension road of the database tools; the invoke_extension tool has its own.
  services.invoke_extension = invoke_extension_or_refuse;
  // An image read reaches the model as an image when its active model takes images.
  services.model_sees_images = provider::config_model_supports_vision;
  install_dispatch_services(std::move(services));
  // The built-in agents' prompts name the Core and Standard tools that run in this build.
  agents::install_default_tool_names_source([] { return running_tool_names_up_to_tier(config::ToolTier::Standard); });
}

}  // namespace zelt::tools::builtin
