// The shell and background-task tools: `run_shell_command` (a long-running command is started
// as a background shell instead: promoted on the dispatcher's road, refused with advice on the
// approved road), `bg_shell`, `check_bg_shell`, `list_bg_shells`, `cancel_bg_shell`, on the
// approved road `terminal_command`, and the workspace wait in front of the site copier
// (`copy_website`, registered while its dispatch service slot is installed). Every command first passes the command guards (the shell
// write guard, the plan-mode write scope, the inline-secret registration); a synchronous run
// waits for the workspace lock and records one redacted `console_log` IDE action.
//
// Thread-safety: any thread; the background shells live in the shell library's registry.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/chat/app_action.hpp"
#include "ai/shell/background_shell.hpp"
#include "ai/shell/shell_runner.hpp"
#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"
#include "base/time.hpp"

namespace zelt::tools::builtin {

// The refusal of the command guards (missing `command`, shell write guard, the planner write
// scope of the context), or the command once its inline secrets are registered with the secret
// guard.
std::expected<std::string, std::string> guard_shell_command(const nlohmann::json& arguments,
                                                            const ToolContext& context);

// Runs `command` with the shell tool runner in the project root (none when unset), with the
// configured terminal settings, permissions, session categories and the synchronous limit
// (`task.tool_soft_timeout_secs`, clamped by the runner); appends one "console_log" action with
// the redacted command and output to `ide_actions` when given.
shell::ShellOutcome run_shell_recorded(std::string_view command, const ToolContext& context,
                                       std::vector<chat::AppAction>* ide_actions);

// Starts `command` as a background shell of the context's project, settings and session (the
// shell carries the context's session id).
std::string start_background_shell(std::string_view command, const ToolContext& context);

// The longest wait of `check_bg_shell`, and the estimate it gives for a running task.
inline constexpr std::uint64_t kCheckWaitCapSecs = 180;
std::chrono::seconds check_wait_duration(std::uint64_t wait_secs);
std::uint64_t remaining_estimate_secs(std::uint64_t elapsed_secs);

// Reads one background shell: waits up to `wait`, polling every `poll` (the registry's
// wait_background_shell).
using BackgroundShellWaiter = std::function<std::optional<shell::BackgroundShell>(
    const std::string& id, std::chrono::milliseconds wait, std::chrono::milliseconds poll)>;

// The `check_bg_shell` text of `task_id`, the elapsed times read from `now`.
std::expected<std::string, std::string> check_bg_shell_text(
    const nlohmann::json& arguments, const base::WallClock& now = base::system_wall_clock(),
    const BackgroundShellWaiter& waiter = shell::wait_background_shell);

// The `list_bg_shells` text of `shells` (newest first); none when there are none.
std::optional<std::string> list_bg_shells_text(std::vector<shell::BackgroundShell> shells, std::uint64_t now_secs);

// The `cancel_bg_shell` text: the named task or, without `task_id`, every running one.
std::string cancel_bg_shell_text(const nlohmann::json& arguments);

// Registers the shell bodies on their roads. Idempotent; call at start-up.
void register_shell_tool_bodies();

}  // namespace zelt::tools::builtin
