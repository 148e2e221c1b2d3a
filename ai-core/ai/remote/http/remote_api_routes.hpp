// The console's API on the remote listener: the GET and POST route tables under "/api/" (and the
// webhook task trigger), in their order of matching, each row calling one operation slot. The
// operations belong to the console's library and the login, which stand above this one, so
// their owners fill the slots at program start; a row whose slot is empty answers the bare 404, as
// for a route this build does not have. The rows read their bodies by one intake: at most 65,536
// bytes (16,384 for "/api/channels/action"), a body beyond that refused by the frame, a JSON body
// that does not parse taken as null and a member of the wrong type as absent. Routes run on the
// connection's thread and answer with status 200 and the operation's JSON text. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/remote/http/remote_frame.hpp"

namespace zelt::remote_http {

// The cap of the channel action's body.
inline constexpr std::size_t kChannelActionBodyCap = 16'384;

// The answer of a webhook trigger: its status code and JSON body.
struct RemoteTriggerReply {
  std::uint16_t status = 0;
  std::string body;
};

// The operations the API rows call, each giving the JSON text of its answer.
struct RemoteApiOperations {
  using Plain = std::function<std::string()>;
  using Text = std::function<std::string(std::string_view text)>;
  using OptionalText = std::function<std::string(std::optional<std::string_view> text)>;

  // Read routes.
  Plain tools_list_json, list_agents_json, skills_catalog_json, config_json_redacted, pairing_json,
      list_workflows_json, mcp_packs_json, task_board_json, extensions_overview_json, workspaces_json,
      config_full_json, slash_commands_json, installed_plugins_json, plugin_settings_json, trusted_keys_json,
      chat_meta_json, tasks_overview_json;
  OptionalText config_schema_json, chat_status_json;
  std::function<std::string(std::string_view path, std::string_view mode)> browse_workspace_dirs;
  Text list_files_json, read_file_json, list_conversations_json, conversation_messages_json, default_agent_soul_json;
  // The job's poll object, or nothing when no such job is held.
  std::function<std::optional<std::string>(std::string_view id)> web_chat_job_json;
  std::function<std::string(std::uint64_t tail)> app_log_tail_json, chat_log_tail_json;
  std::function<std::string(std::string_view query, std::uint64_t limit, std::uint64_t offset, std::string_view order)>
      list_memory_knowledge_json;

  // The console's login: the body text and the peer's address (failed logins slow the peer down).
  std::function<std::string(std::string_view body, std::string_view peer_address)> web_login;
  // Write routes; `Text` ones take the body text.
  Text reload_runtime_catalogs, save_config_json, update_pairing_json, save_config_full_json,
      channel_action_json, install_plugin_json, save_plugin_settings_json, install_workflow_pack_json,
      install_mcp_pack_json, revoke_workspace, update_trusted_keys, authorize_workspace, task_action_json,
      skills_action, add_memory_knowledge_json, update_memory_knowledge_json,
      delete_memory_knowledge_json, delete_conversation_json;
  Plain sync_workflows_json, reload_channels_json, test_api_json, test_email_json;
  std::function<std::string(std::string_view path, std::string_view body)> write_file_json;
  OptionalText test_api_profile_json;
  std::function<std::string(std::string_view agent, std::optional<std::string_view> title)> new_conversation_json;
  // The trigger's payload from the body, and the firing; the secret reaches nothing else.
  std::function<std::optional<std::string>(std::string_view body)> parse_trigger_payload;
  std::function<RemoteTriggerReply(std::string_view trigger_id, std::string_view secret,
                                   const std::optional<std::string>& payload)>
      fire_webhook_trigger;
};

// Changes the installed slots. Program start (tests may change them anywhere).
void update_remote_api_operations(const std::function<void(RemoteApiOperations&)>& change);
// A copy of the installed slots.
RemoteApiOperations remote_api_operations();

// The read rows and the write rows, each in its order of matching.
std::vector<RemoteRoute> remote_api_get_routes();
std::vector<RemoteRoute> remote_api_post_routes();

// The trigger id of a target under "/api/tasks/triggers/": the path before any "?", the prefix
// removed as often as it repeats, "/" stripped from both ends (inner ones kept).
std::string trigger_id_from_target(std::string_view target);
// The secret found so far, else the query's "secret" (an empty value counts as found).
std::optional<std::string> trigger_secret_from_query(std::optional<std::string> secret, std::string_view target);
// The secret found so far, else the body's string member "secret".
std::optional<std::string> trigger_secret_from_body(std::optional<std::string> secret, std::string_view body);

}  // namespace zelt::remote_http
