// The tenant tool policy of a session: for each tool call, the tenant's own rules (an unknown
// tenant, its tool lists), the automatic approval of the Permission Auto mode in force, and the
// tenant's permission hook, giving one PermissionDecision; and the first pass of the response
// loop, which decides and audits a call of a session under such a policy before anything runs.
// Also the `/mode` command's effects on a session. All on the session's thread.
//
// The tenant registry (ai/tenant) answers through a resolver installed at start-up; without it
// only the default tenant is known (no tool lists, no hook) and a scope naming any other tenant is
// refused with rule `tenant_scope`.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/permissions/auto_approval.hpp"
#include "ai/permissions/permission_hook.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"
#include "ai/tool_catalog/registry/tenant_seam.hpp"
#include "base/error.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::permission_policy {

// What the policy reads of a tenant: its record (tool lists) and its hook.
struct ResolvedTenant {
  tools::TenantRecord record;
  std::optional<permissions::PermissionHookSettings> permission_hook;
};

// The tenant a scope names, or the reason it cannot be resolved. Installed by the tenant
// registry; the built-in resolves an empty or "default" id to the default tenant and refuses
// every other id with "未知租户 `{}`".
using TenantResolver = std::function<std::expected<ResolvedTenant, std::string>(const permissions::TenantScope&)>;
void install_tenant_resolver(TenantResolver resolver);
std::expected<ResolvedTenant, std::string> resolve_tenant(const permissions::TenantScope& scope);

// The mode in force: the session's own when set, else its project's.
permissions::PermissionAutoMode session_auto_mode(const session::Session& session);

// True when the mode in force is not off, the session's scope names a tenant other than ""
// and "default", or the tenant of its scope has a hook with a command that is not blank.
bool session_has_tenant_policy(const session::Session& session);

// How well the configuration confines shell commands: full with Docker found and the docker
// backend or docker sandbox chosen, partial with the operating-system sandbox switched on,
// else unavailable.
permissions::SandboxLevel session_sandbox_level(const session::Session& session);

// The facts about the call that automatic approval weighs, from the session, its configuration,
// the thread's turn grants and the remote trust.
permissions::AutoApprovalContext auto_approval_context(session::Session& session, std::string_view tool,
                                                       const nlohmann::json& args);

// The policy's decision: `tenant_scope` for a scope whose tenant cannot be resolved,
// `tenant_tool_policy` for a tool the tenant's lists refuse, else decide_auto_approval() of the
// call, on which a tenant hook's verdict is applied unless the decision is a denial: Deny gives
// `permission_hook_deny`, Ask `permission_hook_ask` (both with the hook's reason, the tier
// kept); Allow gives an automatic `permission_hook_allow` ("租户权限 hook 放行") only up to L2, or
// L3 with `allow_l3`, and never over `explicit_confirm`, `mode_read_only_ask`,
// `sandbox_unavailable` or `remote_untrusted_ask`. Runs the hook on this thread.
permissions::PermissionDecision evaluate_tenant_tool_policy(session::Session& session, std::string_view tool,
                                                            const nlohmann::json& args, std::string_view call_id,
                                                            const tools::ToolContext& context);

struct FirstPassCheck {
  std::optional<permissions::PermissionDecision> decision;
  // The call needs the user: the decision asks or denies; without a decision, the ordinary
  // confirmation rule's answer.
  bool needs_user = false;
};

// The first pass of one call of a model reply. Without a tenant policy, under a task run policy,
// and for a `request_access` call with action "tool": no decision, and the ordinary confirmation
// rule's answer. Otherwise the policy's decision, appended to the permission audit.
FirstPassCheck check_tenant_policy_first_pass(session::Session& session, std::string_view tool,
                                              const nlohmann::json& args, std::string_view call_id,
                                              const tools::ToolContext& context);

// Fills the response loop's first-pass slot with check_tenant_policy_first_pass: a denial refuses
// the call with its reason, an ask parks it, an allow runs it; no decision leaves the call to the
// loop's confirmation rule. Called once at start-up.
// A call the settings refuse whatever the user answers (permissions::security_policy_refusal)
// is refused at once, before any of that.
void install_tenant_policy_first_pass();

// The mode command's effect: refuses for remote sessions ("远程会话不能修改 Permission Auto；请在
// 桌面或本地切换。") and for "unattended" ("unattended 属于 P3，暂不开放；请用
// off/read_only/project/remote"); a mode other than off first reloads the project's permission
// files (an invalid one refuses with its error, the mode unchanged); then stores the mode for the
// session's project root (which must exist), logs INFO "Permission Auto 切换为 {}（项目 {}）" under
// `ai.permission`, sets the session's project mode and clears its own.
Result<void> set_session_permission_auto(session::Session& session, permissions::PermissionAutoMode mode);

// Reloads the mode stored for the session's project root and its permission files; an invalid
// file logs WARN "权限范围配置无效，Auto 暂退回 off: {}" under `ai.permission` and sets the mode off.
void refresh_session_permission_auto(session::Session& session);

}  // namespace zelt::permission_policy
