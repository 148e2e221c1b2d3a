// The door through which every tool call of a session enters execution once the batch executor
// runs it: administrative and IDE-owned calls take the approved road, all others the guarded
// dispatch (tenant and organisation-role gates, the settings gates, an offer to a connected IDE,
// then the dispatcher). Also the hint added to permission-denied failures.
//
// Thread-safety: any thread; calls of one reply may run on several threads at once. No lock is
// held across the approved road or the dispatcher.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/chat/app_action.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::tools {

// True when the canonical name (legacy and alias names count under their consolidated tool) is
// one of document, notebook, open_file, tab_control, document_io, open_project, view_setting,
// run_shell_command.
bool is_ide_routed_tool(std::string_view name);

// True when a call of the canonical tool with this `action` (none when absent or not a string)
// changes the agent's own administration (organisation, self-configuration, profiles,
// self-evolution, configuration plans).
bool is_admin_changing_call(std::string_view canonical_name, const std::optional<std::string>& action);

// Routes one call: IDE-routed and admin-changing calls to execute_approved_tool_call (which may
// append to `ide_actions`), the others to dispatch_tool_call_guarded with the name and arguments
// as received.
ToolCallResult execute_tool_call(std::string_view name, const nlohmann::json& arguments, const ToolContext& context,
                                 std::vector<chat::AppAction>& ide_actions);

// The guarded dispatch, counted in tools_in_flight(): tenant and organisation-role gates, the
// canonical call, the settings gates of the dispatcher (global deny, then without a turn grant the
// category and capability tests; run before the IDE is asked so a tool denied in the settings
// never runs in the IDE either), the offer to the IDE executor (IdeOutput: its text; IdeFailure:
// `Tool` with the hint applied), else dispatch_tool_call with the canonical call.
ToolCallResult dispatch_tool_call_guarded(std::string_view name, const nlohmann::json& arguments,
                                          const ToolContext& context);

// The fixed hint appended (after two line feeds) to a failure text that reports a file-system
// permission error, unless the text already asks for directory access.
std::string add_permission_denied_hint(std::string text);

}  // namespace zelt::tools
