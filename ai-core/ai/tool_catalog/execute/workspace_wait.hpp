// The wait for the workspace run/write lock before a shell command runs on the approved road
// (run_shell_command, terminal_command): 60 seconds inside a background task, 5 seconds otherwise
// (interactive), only when the configuration resolves a workspace root. The shell bodies and the
// site copier call it
// and hold the answer until their command has finished.
#pragma once

#include <expected>
#include <string_view>

#include "ai/provider_error/api_error.hpp"
#include "ai/tool_catalog/execute/dispatch_services.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::tools {

// The held lock (null when there is no workspace root or no lock service: nothing to wait for),
// or on time-out `Tool` {dispatch name, busy text} in the reply language; the text names the
// terminal for `terminal_command`, the site copy for `copy_website` and the shell otherwise.
std::expected<WorkspaceLockHold, provider::ApiError> wait_for_workspace(const ToolContext& context,
                                                                        std::string_view dispatch_name);

}  // namespace zelt::tools
