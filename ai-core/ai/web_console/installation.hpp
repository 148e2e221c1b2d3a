// The console's operations on the installation: the pairing of chat users, the copy of scheduled
// workflows into the task schedule, the installers of plugins, MCP packs and workflow packs, and
// the plugin market settings. Each takes the request body text where it has one and answers the
// complete JSON reply text, a failure as {"error","ok":false}; both HTTP servers send it as it is.
// Any thread; the installers download, so never on a network thread.
#pragma once

#include <string>
#include <string_view>

namespace zelt::web_console {

// {"approved","ok":true,"pending"}, both lists sorted.
std::string pairing_json();

// "action" exactly as sent, "id" trimmed. "approve_all" approves every pending user and adds
// "approved_count"; otherwise a blank id is "缺少 id" before an action other than "approve",
// "reject" and "revoke" is refused; a store change that does nothing is "操作失败（id 无效或不存在）".
std::string update_pairing_json(std::string_view body);

// Copies the scheduled workflows into the task store: {"message":"已同步 workflows → 定时任务","ok":true},
// or the failed save's error.
std::string sync_workflows_json();

// The three installers, their source the first present key ("id" then "url"; "url" then "path";
// "url", "path" then "id"), trimmed when a string, else empty (the installer refuses it). A plugin
// install reloads the tool plugins and tells that in "reload".
std::string install_plugin_json(std::string_view body);
std::string install_mcp_pack_json(std::string_view body);
std::string install_workflow_pack_json(std::string_view body);

// The market's entries (the local index, then the remote one's new ids) with their installed flag:
// {"count","plugins"}.
std::string installed_plugins_json();

// The stored market settings beside the effective ones and the trusted keys' path.
std::string plugin_settings_json();
// Changes "require_signed" (a boolean) and "market_url" (a string, trimmed) and saves; the saved
// values.
std::string save_plugin_settings_json(std::string_view body);

}  // namespace zelt::web_console
