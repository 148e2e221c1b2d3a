// Whether a tool call needs the user's approval by its own rules, before grants and modes are
// weighed: a shell command the security policy flags, or the call's approval rule (the
// catalogue's rule for its action, the MCP server tool's approval flag, an e-mail send through
// an IDE extension, else the catalogue's confirmation flag; unknown tools need approval). Any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/config/permission_settings.hpp"
#include "ai/permissions/permission_category.hpp"

namespace zelt::permissions {

// What the dispatch context lends the judgement.
struct SecurityPolicyContext {
  const config::PermissionSet& permissions;
  const SessionGrants* session_grants = nullptr;
  // The command runs on the host without a container: the policy's hard form.
  bool bare = true;
};

// True when the call needs approval: for `bg_shell`, `terminal_command` and `run_shell_command`
// when the shell policy, in the form `context.bare` selects, refuses the `command`; false for a request of a
// security permission already granted; otherwise the call's approval rule.
bool security_policy_flags_call(std::string_view name, const nlohmann::json& arguments,
                                const SecurityPolicyContext& context);

// The refusal of a call that the settings refuse whatever the user would answer: a shell command
// of `bg_shell`, `terminal_command` or `run_shell_command` that the shell policy refuses even
// inside a sandbox (a download with curl or wget while that category is off and not granted);
// the policy's refusal text, which the shell tool would give when it ran. None for every other
// call (`context.bare` is not read).
std::optional<std::string> security_policy_refusal(std::string_view name, const nlohmann::json& arguments,
                                                   const SecurityPolicyContext& context);

}  // namespace zelt::permissions
