// Automatic approval: what a project's Permission Auto mode lets through without asking the user,
// decided from the call's action tier (action_tier.hpp), the session's overrides, grants and
// trust, the channel and the sandbox. The fixed ceilings: L4 is never approved automatically,
// remote channels that are not the owner's never get automatic approvals, unattended runs refuse
// L3 and L4 and need a full sandbox, and without a task contract the ordinary confirmation flow
// decides. Pure; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/permissions/action_tier.hpp"
#include "ai/permissions/permission_auto_mode.hpp"
#include "ai/permissions/project_scope.hpp"

namespace zelt::permissions {

// How well shell commands are confined.
enum class SandboxLevel { Full, Partial, Unavailable };

enum class PermissionAction { Allow, Ask, Deny };
constexpr auto record_words(record::of<PermissionAction>) {
  return record::words<PermissionAction>("PermissionAction", "allow", "ask", "deny");
}

// The verdict about one tool call of the automatic-approval rules and the tenant tool policy.
struct PermissionDecision {
  std::string reason;
  // Lower-case words joined by "_"; what logs, audits and tests compare.
  std::string rule;
  // The decision approves without asking the user.
  bool automatic = false;
  PermissionAction action = PermissionAction::Ask;
  ActionTier tier = ActionTier::L4;

  bool operator==(const PermissionDecision&) const = default;
};

// The facts about one call that the rules weigh; filled by the tenant tool policy.
struct AutoApprovalContext {
  std::optional<std::filesystem::path> project_root;
  ProjectPermissionScope project_permissions = default_project_permissions();
  // The mode in force: the session's own when set, else the project's.
  PermissionAutoMode auto_mode = PermissionAutoMode::Off;
  SandboxLevel sandbox = SandboxLevel::Unavailable;
  // The session's permission set enables the tool.
  bool tool_enabled = true;
  // The permission set has a Deny override for the tool.
  bool tool_denied = false;
  // What the ordinary confirmation rule would do: Ask when it wants the user, else Allow.
  PermissionAction fallback_action = PermissionAction::Ask;
  // The tool is trusted, or the turn's grants (not suppressed) hold it with confirmation skipped.
  bool granted = false;
  // The tool or its class is trusted in this session, or the remote channel's trust allows it.
  bool trusted = false;
  // The permission set has a Confirm override for the tool.
  bool explicit_confirm = false;
  bool remote = false;
  // The turn's channel is the owner's or bound (true for sessions that are not remote).
  bool remote_trusted = true;
  bool has_task_contract = false;
  bool local_memory = false;
};

// The decision of the rules for the call, in their order: a Deny override ("hard_deny"), a tool
// not enabled ("permission_denied"), a hard refusal of the tier classification, L4 in every mode
// ("l4_remote", "l4_unattended", "l4_never_auto"), mode off or no task contract (the fallback
// action, "off_baseline" / "no_contract_baseline"), an untrusted remote channel
// ("remote_untrusted_ask"), the unattended limits, a Confirm override ("explicit_confirm"), a
// grant ("explicit_grant", not automatic; a trusted L3 call does not pass here), then the mode's
// table by tier. Every decision carries the classification's tier.
PermissionDecision decide_auto_approval(std::string_view tool_name, const nlohmann::json& args,
                                        const AutoApprovalContext& ctx);

}  // namespace zelt::permissions
