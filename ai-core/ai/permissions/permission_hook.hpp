// The permission hook: an outside command a tenant names to be consulted about tool calls. It
// runs through `sh -c` with the call as JSON on its standard input and in `ZELT_*` variables, and
// answers with one JSON line that allows, denies or asks. The tenant tool policy applies the
// verdict (permission_policy/tenant_policy.hpp). Also the identity a session acts for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/tool_catalog/registry/tenant_seam.hpp"
#include "base/record/record.hpp"

namespace zelt::permissions {

// Who a session acts for: `tenant_id`, `workspace_id`, `actor_id`, `role`, `permission_revision`;
// the same record the tools read as the thread's tenant.
using TenantScope = tools::TenantContext;

// A tenant's hook, the member `permission_hook` of its record. A `command` that is blank after
// trimming means the tenant has no hook.
struct PermissionHookSettings {
  std::string command;
  // Seconds the hook may run; 0 counts as 1.
  std::uint64_t timeout_secs = 5;
  // An allow verdict may also approve calls of tier L3.
  bool allow_l3 = false;
  // A hook that fails denies instead of giving no verdict.
  bool fail_closed = false;
  bool operator==(const PermissionHookSettings&) const = default;
};
constexpr auto record_fields(record::of<PermissionHookSettings>) {
  using R = PermissionHookSettings;
  return record::describe<R>("PermissionHookSettings", record::field("command", &R::command, record::default_value),
                             record::field("timeout_secs", &R::timeout_secs, record::default_value),
                             record::field("allow_l3", &R::allow_l3, record::default_value),
                             record::field("fail_closed", &R::fail_closed, record::default_value));
}

enum class HookVerdictKind { Allow, Deny, Ask };

// One run's answer; `reason` is empty for Allow.
struct HookVerdict {
  HookVerdictKind kind = HookVerdictKind::Ask;
  std::string reason;
  bool operator==(const HookVerdict&) const = default;
};

// What a run starts; the shell is a parameter so that a missing one can be shown.
struct HookRunOptions {
  std::string shell = "sh";
};

// Runs the tenant's hook for one call on the calling thread, which blocks for at most the limit
// (`timeout_secs`, at least 1 s) plus the kill. Nothing is started for a blank command. The
// payload on standard input is {"args","scope","tool"} compact with sorted keys; the environment
// gains ZELT_TOOL, ZELT_TOOL_ARGS (compact arguments cut to 16000 characters), ZELT_PHASE
// "permission", ZELT_TENANT, ZELT_WORKSPACE, ZELT_ACTOR, ZELT_ROLE and ZELT_REVISION. The payload
// is written while both output pipes are read (base::run_captured, one thread), so neither a
// large payload nor a verbose hook can stall: short and interrupted writes are repeated, a hook
// that exits or stops reading ends the writing without a failure, and standard input is closed
// right after the payload's last byte, with no line break added. The reply is the first
// non-blank line of standard output: `decision` allow/approve/yes, deny/reject/no, ask/confirm
// (trimmed, ASCII lower case), `reason` trimmed. Every failure (spawn, wait, timeout, read, no
// output, not JSON, unknown decision) is a WARN under `ai.permission_hook` and gives no verdict,
// or a denial with `fail_closed`. The exit status decides nothing.
std::optional<HookVerdict> run_permission_hook(const PermissionHookSettings& settings, std::string_view tool,
                                               const nlohmann::json& args, const TenantScope& scope,
                                               const HookRunOptions& options = {});

// The compact JSON text of `args` (objects with sorted keys); empty when it cannot be written.
std::string compact_args_text(const nlohmann::json& args);

}  // namespace zelt::permissions
