// One call of the shell tool once the dispatcher has settled permission and confirmation: decide
// where the command runs (host, container, ssh), refuse what the checks refuse, record the final
// line in the execution audit, run it on a worker thread with a bounded wait, and put the sandbox
// notice in front of a success when the isolation is weaker than full. Any thread; blocks.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "ai/config/permission_settings.hpp"
#include "ai/config/terminal_backend_settings.hpp"
#include "ai/permissions/permission_category.hpp"
#include "ai/shell/shell_runner.hpp"

namespace zelt::shell {

struct ShellToolRequest {
  std::string command;
  // The session's working folder; none runs in the agent's own current folder.
  std::optional<std::string> working_folder;
  // The `task.terminal` section; none applies no boundary.
  std::optional<config::TerminalBackendSettings> terminal;
  config::PermissionSet permissions;
  std::optional<permissions::SessionGrants> granted;
  std::uint64_t timeout_secs = 0;
  // How long past the command's own limit the call waits for the worker's answer.
  std::chrono::milliseconds worker_grace{15000};
};

// 0 becomes 1, anything above 120 becomes 120.
std::uint64_t clamp_shell_timeout(std::uint64_t seconds);

// Whether a command under `terminal` runs on the host without a container (asks for Docker anew).
bool runs_bare(const std::optional<config::TerminalBackendSettings>& terminal);

// The outcome shown to the model (see the header comment).
ShellOutcome run_shell_tool(const ShellToolRequest& request);

}  // namespace zelt::shell
