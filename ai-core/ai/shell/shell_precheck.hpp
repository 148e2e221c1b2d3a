// The text checks a shell command passes before it is wrapped and run: the refusal of
// `pkill -f` (it tends to kill the agent's own shell chain), the permission subsystem's security
// policy, the allowlist of well-known programs for commands that run bare on the host, and the
// refusal of `sudo` without both the shell and the sudo permission. Lexical by design; they do not
// replace the execution boundary. No state; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/config/permission_settings.hpp"
#include "ai/config/terminal_backend_settings.hpp"
#include "ai/permissions/permission_category.hpp"

namespace zelt::shell {

// Warnings (shown in the shell tool's notice, never stopping the command) or the refusal text.
std::expected<std::vector<std::string>, std::string> precheck_shell_command(
    std::string_view command, const config::PermissionSet& permissions, const permissions::SessionGrants* granted,
    bool bare, const config::TerminalBackendSettings* settings);

// Bare, the allowlist on, and the command's program not on it.
bool needs_bare_binary_confirmation(std::string_view command, bool bare,
                                    const config::TerminalBackendSettings* settings);

// One of the 79 built-in names (ASCII case ignored) or of `bare_binary_extra`.
bool is_bare_binary_allowed(const config::TerminalBackendSettings* settings, std::string_view program);

// The lower-cased base name of the first command's program, past assignments and wrappers
// (env, sudo, exec, doas, nice, time, nohup, command and their options); nothing without one.
std::optional<std::string> first_program_of_command(std::string_view command);

// The command unchanged, or the refusal when it uses sudo as a word without both permissions.
std::expected<std::string, std::string> check_sudo_permission(std::string_view command, bool shell_permission,
                                                              bool sudo_permission);

}  // namespace zelt::shell
