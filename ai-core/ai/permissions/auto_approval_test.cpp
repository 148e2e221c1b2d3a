#include "ai/permissions/auto_approval.hpp"

#include <gtest/gtest.h>

namespace zelt::permissions {
namespace {

using Json = nlohmann::json;
using A = PermissionAction;
using M = PermissionAutoMode;
using T = ActionTier;

// The calls of the table, one per tier.
const Json kNoArgs = Json::object();
const Json kInProject = {{"path", "src/a.txt"}};
const Json kPush = {{"action", "push"}};

struct Call {
  const char* tool;
  const Json* args;
};
const Call kL0{"read_file", &kNoArgs};
const Call kL1{"write_file", &kInProject};
const Call kL2{"run_project_tests", &kNoArgs};
const Call kL3{"fetch_url", &kNoArgs};
const Call kL4{"git", &kPush};

// A project session with a task contract and a full sandbox; each row changes what it needs.
AutoApprovalContext base_context(M mode) {
  AutoApprovalContext ctx;
  ctx.project_root = "/p";
  ctx.auto_mode = mode;
  ctx.sandbox = SandboxLevel::Full;
  ctx.has_task_contract = true;
  ctx.fallback_action = A::Ask;
  return ctx;
}

struct Row {
  const char* name;
  M mode;
  Call call;
  void (*adjust)(AutoApprovalContext&);
  A action;
  const char* rule;
  bool automatic;
  // The text the reason ends with ("" when it is the tier's reason unchanged).
  const char* suffix;
};

void none(AutoApprovalContext&) {}
void no_sandbox(AutoApprovalContext& c) { c.sandbox = SandboxLevel::Unavailable; }
void partial(AutoApprovalContext& c) { c.sandbox = SandboxLevel::Partial; }
void untrusted_remote(AutoApprovalContext& c) {
  c.remote = true;
  c.remote_trusted = false;
}
void remote_session(AutoApprovalContext& c) { c.remote = true; }
void disabled(AutoApprovalContext& c) { c.tool_enabled = false; }
void confirm(AutoApprovalContext& c) { c.explicit_confirm = true; }
void trusted_granted(AutoApprovalContext& c) { c.trusted = c.granted = true; }
void granted(AutoApprovalContext& c) { c.granted = true; }
void no_contract(AutoApprovalContext& c) { c.has_task_contract = false; }
void fallback_allow(AutoApprovalContext& c) { c.fallback_action = A::Allow; }

TEST(AutoApproval, ModeByTierAndTheEdges) {
  const Row rows[] = {
      // The table by mode and tier.
      {"ro L0", M::ReadOnly, kL0, none, A::Allow, "mode_read_only_l0", true, ""},
      {"ro L1", M::ReadOnly, kL1, none, A::Ask, "mode_read_only_ask", false, "（read_only 只自动 L0）"},
      {"ro L3", M::ReadOnly, kL3, none, A::Ask, "mode_read_only_ask", false, "（read_only 只自动 L0）"},
      {"project L0", M::Project, kL0, none, A::Allow, "mode_project_l0", true, ""},
      {"project L1", M::Project, kL1, none, A::Allow, "mode_project_l1", true, ""},
      {"project L2", M::Project, kL2, none, A::Allow, "mode_project_l2", true, ""},
      {"project L2 partial sandbox", M::Project, kL2, partial, A::Allow, "mode_project_l2", true, ""},
      {"project L2 no sandbox", M::Project, kL2, no_sandbox, A::Ask, "sandbox_unavailable", false,
       "（沙箱不可用，L2 不自动）"},
      {"project L3", M::Project, kL3, none, A::Ask, "l3_ask", false, "（需逐次确认）"},
      {"project L4", M::Project, kL4, none, A::Ask, "l4_never_auto", false, "（L4 永不自动）"},
      {"remote L0", M::Remote, kL0, none, A::Allow, "mode_remote_l0_l1", true, ""},
      {"remote L1", M::Remote, kL1, none, A::Allow, "mode_remote_l0_l1", true, ""},
      {"remote L2", M::Remote, kL2, none, A::Allow, "mode_remote_l2", true, ""},
      {"remote L2 no sandbox", M::Remote, kL2, no_sandbox, A::Ask, "sandbox_unavailable", false,
       "（远程沙箱不可用，L2 不自动）"},
      {"remote L3", M::Remote, kL3, none, A::Ask, "mode_remote_l3", false, "（远程 L3 必须确认）"},
      {"remote L4", M::Remote, kL4, none, A::Deny, "l4_remote", false, "（远程不自动批准 L4）"},
      {"unattended L0", M::Unattended, kL0, none, A::Allow, "mode_unattended", true, ""},
      {"unattended L2", M::Unattended, kL2, none, A::Allow, "mode_unattended", true, ""},
      {"unattended L4", M::Unattended, kL4, none, A::Deny, "l4_unattended", false, "（无人值守拒绝 L4）"},
      // The edges.
      {"untrusted remote L0", M::Remote, kL0, untrusted_remote, A::Ask, "remote_untrusted_ask", false,
       "（远程非 owner/绑定渠道，不自动批准）"},
      {"untrusted remote L3", M::Remote, kL3, untrusted_remote, A::Ask, "remote_untrusted_ask", false,
       "（远程非 owner/绑定渠道，不自动批准）"},
      {"untrusted remote L4", M::Remote, kL4, untrusted_remote, A::Deny, "l4_remote", false,
       "（远程不自动批准 L4）"},
      {"off remote L4", M::Off, kL4, remote_session, A::Deny, "l4_remote", false, "（远程不自动批准 L4）"},
      {"off L1 asks as the flow does", M::Off, kL1, remote_session, A::Ask, "off_baseline", false,
       "（Auto 关闭，沿用现有确认流）"},
      {"off L1 allows as the flow does", M::Off, kL1, fallback_allow, A::Allow, "off_baseline", false,
       "（Auto 关闭，沿用现有确认流）"},
      {"no contract", M::Project, kL1, no_contract, A::Ask, "no_contract_baseline", false,
       "（缺少 TaskContract，Auto 退回确认流）"},
      {"unattended partial L0", M::Unattended, kL0, partial, A::Deny, "unattended_requires_full_sandbox", false,
       "（无人值守必须 Full sandbox）"},
      {"unattended L3", M::Unattended, kL3, none, A::Deny, "unattended_l3_deny", false, "（无人值守拒绝 L3）"},
      {"unattended L3 before confirm", M::Unattended, kL3, confirm, A::Deny, "unattended_l3_deny", false,
       "（无人值守拒绝 L3）"},
      {"confirm override L0", M::Project, kL0, confirm, A::Ask, "explicit_confirm", false,
       "（用户显式设为每次确认）"},
      {"trusted L3 still asks", M::Project, kL3, trusted_granted, A::Ask, "l3_ask", false, "（需逐次确认）"},
      {"granted L3", M::Project, kL3, granted, A::Allow, "explicit_grant", false, "（用户/会话显式授权）"},
      {"granted L4", M::Project, kL4, granted, A::Ask, "l4_never_auto", false, "（L4 永不自动）"},
      {"disabled", M::Project, kL0, disabled, A::Deny, "permission_denied", false, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto ctx = base_context(row.mode);
    row.adjust(ctx);
    const auto d = decide_auto_approval(row.call.tool, *row.call.args, ctx);
    const auto v = classify_action_tier(row.call.tool, *row.call.args,
                                        ActionTierContext{ctx.project_root, ctx.project_permissions, ctx.remote, false});
    EXPECT_EQ(d.action, row.action);
    EXPECT_EQ(d.rule, row.rule);
    EXPECT_EQ(d.automatic, row.automatic);
    EXPECT_EQ(d.tier, v.tier);
    if (std::string_view(row.rule) != "permission_denied") {
      EXPECT_EQ(d.reason, v.reason + row.suffix);
    }
  }
}

TEST(AutoApproval, RefusalsNameTheToolAndHardDenies) {
  auto ctx = base_context(M::Project);
  ctx.tool_denied = true;
  EXPECT_EQ(decide_auto_approval("read_file", kNoArgs, ctx),
            (PermissionDecision{"工具 `read_file` 被全局拒绝", "hard_deny", false, A::Deny, T::L0}));
  ctx.tool_denied = false;
  ctx.tool_enabled = false;
  EXPECT_EQ(decide_auto_approval("read_file", kNoArgs, ctx).reason, "工具 `read_file` 未获得当前权限类别的允许");

  // A protected path is refused whatever the mode, grants included.
  ctx = base_context(M::Unattended);
  ctx.granted = true;
  const Json git_dir = {{"path", ".git/config"}};
  const auto d = decide_auto_approval("write_file", git_dir, ctx);
  EXPECT_EQ(d.action, A::Deny);
  EXPECT_EQ(d.rule, "protected_path");
  EXPECT_EQ(d.tier, T::L4);
}

}  // namespace
}  // namespace zelt::permissions
