#include "ai/permissions/auto_approval.hpp"

#include <fmt/format.h>

namespace zelt::permissions {
namespace {

using A = PermissionAction;

PermissionDecision make(A action, std::string rule, std::string reason, ActionTier tier, bool automatic = false) {
  return PermissionDecision{std::move(reason), std::move(rule), automatic, action, tier};
}

}  // namespace

PermissionDecision decide_auto_approval(std::string_view tool_name, const nlohmann::json& args,
                                        const AutoApprovalContext& ctx) {
  const ActionTierContext tier_ctx{ctx.project_root, ctx.project_permissions, ctx.remote, ctx.local_memory};
  const TierVerdict v = classify_action_tier(tool_name, args, tier_ctx);
  const std::string& r = v.reason;
  const ActionTier tier = v.tier;
  const PermissionAutoMode mode = ctx.auto_mode;
  using M = PermissionAutoMode;

  if (ctx.tool_denied) return make(A::Deny, "hard_deny", fmt::format("工具 `{}` 被全局拒绝", tool_name), tier);
  if (!ctx.tool_enabled)
    return make(A::Deny, "permission_denied", fmt::format("工具 `{}` 未获得当前权限类别的允许", tool_name), tier);
  if (v.hard_deny) return make(A::Deny, v.rule, r, tier);
  if (tier == ActionTier::L4) {
    if (mode == M::Remote || ctx.remote) return make(A::Deny, "l4_remote", r + "（远程不自动批准 L4）", tier);
    if (mode == M::Unattended) return make(A::Deny, "l4_unattended", r + "（无人值守拒绝 L4）", tier);
    return make(A::Ask, "l4_never_auto", r + "（L4 永不自动）", tier);
  }
  if (mode == M::Off) return make(ctx.fallback_action, "off_baseline", r + "（Auto 关闭，沿用现有确认流）", tier);
  if (!ctx.has_task_contract)
    return make(ctx.fallback_action, "no_contract_baseline", r + "（缺少 TaskContract，Auto 退回确认流）", tier);
  if (ctx.remote && !ctx.remote_trusted)
    return make(A::Ask, "remote_untrusted_ask", r + "（远程非 owner/绑定渠道，不自动批准）", tier);
  if (mode == M::Unattended) {
    if (tier == ActionTier::L3) return make(A::Deny, "unattended_l3_deny", r + "（无人值守拒绝 L3）", tier);
    if (ctx.sandbox != SandboxLevel::Full)
      return make(A::Deny, "unattended_requires_full_sandbox", r + "（无人值守必须 Full sandbox）", tier);
  }
  if (ctx.explicit_confirm) return make(A::Ask, "explicit_confirm", r + "（用户显式设为每次确认）", tier);
  if (ctx.granted && !(ctx.trusted && tier == ActionTier::L3))
    return make(A::Allow, "explicit_grant", r + "（用户/会话显式授权）", tier);

  const auto allow = [&](std::string rule) { return make(A::Allow, std::move(rule), r, tier, true); };
  const bool no_sandbox = ctx.sandbox == SandboxLevel::Unavailable;
  switch (mode) {
    case M::ReadOnly:
      if (tier == ActionTier::L0) return allow("mode_read_only_l0");
      return make(A::Ask, "mode_read_only_ask", r + "（read_only 只自动 L0）", tier);
    case M::Project:
      switch (tier) {
        case ActionTier::L0: return allow("mode_project_l0");
        case ActionTier::L1: return allow("mode_project_l1");
        case ActionTier::L2:
          if (no_sandbox) return make(A::Ask, "sandbox_unavailable", r + "（沙箱不可用，L2 不自动）", tier);
          return allow("mode_project_l2");
        default: return make(A::Ask, "l3_ask", r + "（需逐次确认）", tier);
      }
    case M::Remote:
      switch (tier) {
        case ActionTier::L0:
        case ActionTier::L1: return allow("mode_remote_l0_l1");
        case ActionTier::L2:
          if (no_sandbox) return make(A::Ask, "sandbox_unavailable", r + "（远程沙箱不可用，L2 不自动）", tier);
          return allow("mode_remote_l2");
        default: return make(A::Ask, "mode_remote_l3", r + "（远程 L3 必须确认）", tier);
      }
    case M::Unattended: return allow("mode_unattended");
    case M::Off: break;
  }
  // Mode off was decided above.
  return make(ctx.fallback_action, "off_baseline", r + "（Auto 关闭，沿用现有确认流）", tier);
}

}  // namespace zelt::permissions
