#include "ai/web_console/remote_api.hpp"

#include <optional>
#include <string>

#include "ai/remote/http/remote_api_routes.hpp"
#include "ai/remote/web_jobs.hpp"
#include "ai/web_console/catalogs.hpp"
#include "ai/web_console/chat_info.hpp"
#include "ai/web_console/configuration.hpp"
#include "ai/web_console/conversations.hpp"
#include "ai/web_console/files.hpp"
#include "ai/web_console/installation.hpp"
#include "ai/web_console/knowledge.hpp"
#include "ai/web_console/log_tails.hpp"
#include "ai/web_console/plugins.hpp"
#include "ai/web_console/remote_controls.hpp"
#include "ai/web_console/skill_actions.hpp"
#include "ai/web_console/task_board.hpp"
#include "ai/web_console/tasks/task_actions.hpp"
#include "ai/web_console/tasks/tasks_overview.hpp"
#include "ai/web_console/tasks/webhook_trigger.hpp"
#include "ai/web_console/workspaces.hpp"

namespace zelt::web_console {

void install_console_remote_operations() {
  remote_http::update_remote_api_operations([](remote_http::RemoteApiOperations& o) {
    o.tools_list_json = tools_list_json;
    o.list_agents_json = list_agents_json;
    o.skills_catalog_json = skills_catalog_json;
    o.config_json_redacted = config_json_redacted;
    o.task_board_json = task_board_json;
    o.workspaces_json = workspaces_json;
    o.config_full_json = config_full_json;
    o.config_schema_json = config_schema_json;
    o.chat_meta_json = chat_meta_json;
    o.chat_status_json = chat_status_json;
    o.tasks_overview_json = tasks_overview_json;
    o.browse_workspace_dirs = [](std::string_view path, std::string_view mode) {
      return browse_workspace_dirs(path, mode);
    };
    o.list_files_json = list_files_json;
    o.read_file_json = read_file_json;
    o.list_conversations_json = list_conversations_json;
    o.conversation_messages_json = [](std::string_view id) { return conversation_messages_json(id); };
    o.default_agent_soul_json = soul_default_json;
    o.web_chat_job_json = [](std::string_view id) -> std::optional<std::string> {
      if (std::optional<nlohmann::json> view = remote::web_job_view(id)) return view->dump();
      return std::nullopt;
    };
    o.app_log_tail_json = app_log_tail_json;
    o.chat_log_tail_json = chat_log_tail_json;
    o.list_memory_knowledge_json = knowledge_entries_json;

    o.reload_runtime_catalogs = [](std::string_view kind) { return reload_runtime_catalogs(kind); };
    o.save_config_json = save_config_json;
    o.save_config_full_json = save_config_full_json;
    o.channel_action_json = channel_action_json;
    o.revoke_workspace = revoke_workspace;
    o.authorize_workspace = authorize_workspace;
    o.write_file_json = write_file_json;
    o.test_api_profile_json = [](std::optional<std::string_view> api_id) { return test_api_profile_json(api_id); };
    o.delete_conversation_json = delete_conversation_json;
    o.new_conversation_json = new_conversation_json;
    o.task_action_json = task_action_json;
    o.skills_action = skills_action;
    o.add_memory_knowledge_json = create_knowledge_entry;
    o.update_memory_knowledge_json = update_knowledge_entry;
    o.delete_memory_knowledge_json = delete_knowledge_entry;
    o.test_api_json = [] { return test_api_json(); };
    o.test_email_json = test_email_json;
    o.reload_channels_json = reload_channels_json;
    o.pairing_json = pairing_json;
    o.update_pairing_json = update_pairing_json;
    o.sync_workflows_json = sync_workflows_json;
    o.install_plugin_json = install_plugin_json;
    o.install_mcp_pack_json = install_mcp_pack_json;
    o.install_workflow_pack_json = install_workflow_pack_json;
    o.plugin_settings_json = plugin_settings_json;
    o.installed_plugins_json = installed_plugins_json;
    o.save_plugin_settings_json = save_plugin_settings_json;
    o.mcp_packs_json = mcp_packs_json;
    o.extensions_overview_json = extensions_overview_json;
    o.trusted_keys_json = trusted_keys_json;
    o.update_trusted_keys = update_trusted_keys;
    o.parse_trigger_payload = parse_trigger_payload;
    o.fire_webhook_trigger = [](std::string_view id, std::string_view secret, const std::optional<std::string>& payload) {
      TriggerReply reply = fire_webhook_trigger(id, secret, payload);
      return remote_http::RemoteTriggerReply{reply.status, std::move(reply.body)};
    };
  });
}

}  // namespace zelt::web_console
