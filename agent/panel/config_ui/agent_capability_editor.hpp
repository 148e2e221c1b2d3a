// The capability record of one agent on the Souls page: which tools it may use and must not use,
// the highest tool tier it may reach and which skills it may use, kept at
// `task.agent_capabilities.<agent id>` of the configuration document. The editor reads the record
// and writes every change back in the same frame; the document is its only state. GUI thread only,
// inside a frame.
#pragma once

#include <array>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zelt::panel {

// The tools the built-in "editor" agent must not use, in the order its default record lists them.
inline constexpr std::array<std::string_view, 12> kEditorDeniedTools = {
    "run_shell_command", "bg_shell",         "terminal_command", "run_project_tests",
    "web_search",        "fetch_url",        "download_file",    "copy_website",
    "browser_navigate",  "browser_snapshot", "browser_act",      "browser_status"};

// The record made for "editor" when its capabilities are switched on, and restored on request: only
// `tools_deny` with the names above.
nlohmann::json editor_default_capabilities();

// Draws the editor for `agent_id`: the switch that makes or removes the record, then (while it
// exists) the tool allow list with its switch, the deny list, the tier and the skill allow list
// with its switch, and for "editor" the restore button. A record of another kind becomes an
// empty object; an empty deny list or the "follow" tier removes its key.
void agent_capability_editor(bool english, nlohmann::json& document, std::string_view agent_id);

}  // namespace zelt::panel
