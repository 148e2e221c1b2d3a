// The approved road: runs one call that needs no further confirmation (the user's approval, an
// administrative call, an IDE-owned call). Approval does not override the tenant policy, the
// organisation role, a valid `action`, the permission category or the agent's capability; those
// are checked again with the dispatcher's gate functions. Then the IDE is offered the call, the
// body registered for the dispatch name on the approved road runs, else a custom tool by the name
// as received, else the dispatcher. Log target "ai.tool".
//
// Shell bodies registered on this road apply the shell command guards to every command they run,
// `terminal_command` included (the IDE's terminal runs the same commands as run_shell_command).
//
// Thread-safety: the caller's thread; `ide_actions` belongs to the caller's call and is appended
// to from this thread only.
#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/chat/app_action.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::tools {

// True for the notebook operations that need a desktop IDE (new_notebook, notebook_export,
// notebook_run_all, notebook_remove_cell, notebook_add_cell, notebook_run_cell,
// notebook_set_cell, notebook_interrupt).
bool is_headless_notebook_operation(std::string_view dispatch_name);

ToolCallResult execute_approved_tool_call(std::string_view name, const nlohmann::json& arguments,
                                          const ToolContext& context, std::vector<chat::AppAction>& ide_actions);

}  // namespace zelt::tools
