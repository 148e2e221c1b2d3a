// The console's view of what extends the agent: the MCP packs, the overview of plugins, packs,
// workflows and plugin settings, and the keys trusted for plugin signatures with their change.
// Each answers the complete JSON reply text (members in byte order), which the web API and the
// remote listener send as it is. The overview may fetch the market's index, so never on a
// network thread; otherwise any thread.
#pragma once

#include <string>
#include <string_view>

namespace zelt::web_console {

// {"packs":[{"file","path","servers"}]} in listing order; a pack that does not read lists no
// servers. Never fails.
std::string mcp_packs_json();

// {"mcp_packs","plugin_settings","plugins","workflows"}: the market's plugins and the workflow
// names copied from their listings (empty lists when those are not JSON), the packs, and the
// settings in force beside the stored ones with the trusted keys' path. Never fails.
std::string extensions_overview_json();

// {"effective","ok":true,"path","stored"}: the stored keys, the ones signature checks use
// (environment first) and the key file's path.
std::string trusted_keys_json();

// Adds or removes the trusted key `key` of `body` (a JSON object). `action` "add", or absent,
// adds after validating the key; "remove" drops every stored key equal to it (ASCII case
// ignored); any other value is refused ("action 须为 add|remove") with the file untouched, so a
// mistyped removal never trusts the key it meant to drop. A blank or missing key is "缺少 key".
// {"ok":true,"stored"} with the keys read again from the file, or {"error","ok":false}.
std::string update_trusted_keys(std::string_view body);

}  // namespace zelt::web_console
