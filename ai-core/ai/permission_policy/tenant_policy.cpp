#include "ai/permission_policy/tenant_policy.hpp"

#include <algorithm>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/config/folder_authorisation.hpp"
#include "ai/permission_policy/call_confirmation.hpp"
#include "ai/permission_policy/turn_tool_state.hpp"
#include "ai/permissions/permission_audit.hpp"
#include "ai/permissions/permission_auto_file.hpp"
#include "ai/permissions/project_scope.hpp"
#include "ai/permissions/security_policy_flags.hpp"
#include "ai/permissions/tool_call_class.hpp"
#include "ai/sandbox/docker_probe.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_grants.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/tool_call_services.hpp"
#include "ai/session/tool_exec/tool_batch.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "ai/tool_catalog/registry/tool_offering_filters.hpp"
#include "ai/tool_catalog/registry/turn_grants.hpp"
#include "ai/tool_catalog/tool_permission.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::permission_policy {
namespace {

using permissions::PermissionAction;
using permissions::PermissionDecision;

constexpr std::string_view kTenantPolicyLog = "ai.permission";

struct ResolverSlot {
  std::mutex mu;
  std::shared_ptr<const TenantResolver> fn;  // guarded by mu
};
ResolverSlot& resolver_slot() {
  static auto* slot = new ResolverSlot();  // lives until the process ends
  return *slot;
}

bool is_default_tenant(std::string_view id) { return id.empty() || id == "default"; }

std::expected<ResolvedTenant, std::string> builtin_resolve(const permissions::TenantScope& scope) {
  if (!is_default_tenant(scope.tenant_id)) return std::unexpected(fmt::format("未知租户 `{}`", scope.tenant_id));
  ResolvedTenant tenant;
  tenant.record.id = "default";
  tenant.record.name = "default";
  return tenant;
}

// The tenant of the session: the one its scope names, the default one without a scope.
std::expected<ResolvedTenant, std::string> session_tenant(const session::Session& session) {
  return resolve_tenant(session.tenant_scope.value_or(permissions::TenantScope{}));
}

bool has_hook(const ResolvedTenant& tenant) {
  return tenant.permission_hook && !base::is_unicode_blank(tenant.permission_hook->command);
}

// The refusal of the tenant's tool lists for the canonical name, if any.
std::optional<std::string> tenant_tool_refusal(const tools::TenantRecord& tenant, std::string_view canonical) {
  const auto has = [&](const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), canonical) != names.end();
  };
  if (has(tenant.tool_deny)) return fmt::format("工具 `{}` 被租户策略禁用", canonical);
  if (!tenant.tool_allow.empty() && !has(tenant.tool_allow)) return fmt::format("工具 `{}` 不在租户允许列表", canonical);
  return std::nullopt;
}

bool has_override(const config::PermissionSet& permissions, std::string_view tool, config::ToolPermissionMode mode) {
  const std::string_view canonical = tools::canonical_tool_name(tool);
  return std::any_of(permissions.tool_overrides.begin(), permissions.tool_overrides.end(),
                     [&](const config::ToolPermissionOverride& o) {
                       return o.mode == mode && (o.tool_name == tool || o.tool_name == canonical);
                     });
}

// The rules whose confirmation a hook's allow never lifts.
bool allow_cannot_lift(std::string_view rule) {
  return rule == "explicit_confirm" || rule == "mode_read_only_ask" || rule == "sandbox_unavailable" ||
         rule == "remote_untrusted_ask";
}

}  // namespace

void install_tenant_resolver(TenantResolver resolver) {
  auto installed = resolver ? std::make_shared<const TenantResolver>(std::move(resolver)) : nullptr;
  std::lock_guard lock(resolver_slot().mu);
  resolver_slot().fn = std::move(installed);
}

std::expected<ResolvedTenant, std::string> resolve_tenant(const permissions::TenantScope& scope) {
  std::shared_ptr<const TenantResolver> resolver;
  {
    std::lock_guard lock(resolver_slot().mu);
    resolver = resolver_slot().fn;
  }
  return resolver ? (*resolver)(scope) : builtin_resolve(scope);
}

permissions::PermissionAutoMode session_auto_mode(const session::Session& session) {
  return session.own_auto_mode.value_or(session.project_auto_mode);
}

bool session_has_tenant_policy(const session::Session& session) {
  if (session_auto_mode(session) != permissions::PermissionAutoMode::Off) return true;
  if (!session.tenant_scope) return false;
  if (!is_default_tenant(session.tenant_scope->tenant_id)) return true;
  const auto tenant = session_tenant(session);
  return tenant && has_hook(*tenant);
}

permissions::SandboxLevel session_sandbox_level(const session::Session& session) {
  const auto& terminal = session.config.task.terminal;
  if ((terminal.backend == config::TerminalBackend::Docker || terminal.docker_sandbox) &&
      sandbox::is_docker_available())
    return permissions::SandboxLevel::Full;
  if (terminal.os_sandbox == config::OsSandboxMode::On) return permissions::SandboxLevel::Partial;
  return permissions::SandboxLevel::Unavailable;
}

permissions::AutoApprovalContext auto_approval_context(session::Session& session, std::string_view tool,
                                                       const nlohmann::json& args) {
  const auto& permissions = session.config.permissions;
  const std::string canonical(tools::canonical_tool_name(tool));
  permissions::AutoApprovalContext ctx;
  ctx.project_root = config::resolve_workspace_root(session.config);
  ctx.project_permissions = session.project_permissions;
  ctx.auto_mode = session_auto_mode(session);
  ctx.sandbox = session_sandbox_level(session);
  ctx.tool_enabled = tools::is_tool_enabled(permissions, tool, tools::lookup_tool_def);
  ctx.tool_denied = tools::tool_override_is_deny(permissions, tool);
  ctx.fallback_action = call_needs_confirmation(session, tool, args) ? PermissionAction::Ask : PermissionAction::Allow;
  const auto category = permissions::tool_call_category(canonical, args);
  ctx.trusted = (category && session.trusted_categories.contains(std::string(permissions::tool_category_name(*category)))) ||
                remote_trust_allows(canonical, session_remote_source(session));
  const auto grant = tools::find_turn_tool_grant_unless_suppressed(canonical);
  ctx.granted = ctx.trusted || (grant && grant->skip_confirm);
  ctx.explicit_confirm = has_override(permissions, tool, config::ToolPermissionMode::Confirm);
  ctx.remote = session.remote_session;
  // Whether a remote turn comes from the owner's or a bound channel is the remote runtime's to
  // say, and it does not say so in this build: a remote session counts as untrusted.
  ctx.remote_trusted = !session.remote_session;
  ctx.has_task_contract = session.task_contract.has_value();
  ctx.local_memory = session.config.memory.store_backend == config::MemoryStoreBackend::Local;
  return ctx;
}

PermissionDecision evaluate_tenant_tool_policy(session::Session& session, std::string_view tool,
                                               const nlohmann::json& args, std::string_view /*call_id*/,
                                               const tools::ToolContext& /*context*/) {
  const auto ctx = auto_approval_context(session, tool, args);
  const std::string canonical(tools::canonical_tool_name(tool));
  const auto tier_of = [&] {
    return permissions::classify_action_tier(tool, args, {ctx.project_root, ctx.project_permissions, ctx.remote,
                                                          ctx.local_memory})
        .tier;
  };

  const auto tenant = session_tenant(session);
  if (!tenant) return PermissionDecision{tenant.error(), "tenant_scope", false, PermissionAction::Deny, tier_of()};
  if (auto refusal = tenant_tool_refusal(tenant->record, canonical))
    return PermissionDecision{std::move(*refusal), "tenant_tool_policy", false, PermissionAction::Deny, tier_of()};

  PermissionDecision decision = permissions::decide_auto_approval(tool, args, ctx);
  if (!has_hook(*tenant) || decision.action == PermissionAction::Deny) return decision;

  const auto verdict = permissions::run_permission_hook(*tenant->permission_hook, tool, args,
                                                        session.tenant_scope.value_or(permissions::TenantScope{}));
  if (!verdict) return decision;
  switch (verdict->kind) {
    case permissions::HookVerdictKind::Deny:
      return PermissionDecision{verdict->reason, "permission_hook_deny", false, PermissionAction::Deny, decision.tier};
    case permissions::HookVerdictKind::Ask:
      return PermissionDecision{verdict->reason, "permission_hook_ask", false, PermissionAction::Ask, decision.tier};
    case permissions::HookVerdictKind::Allow: {
      const bool tier_allows = decision.tier < permissions::ActionTier::L3 ||
                               (decision.tier == permissions::ActionTier::L3 && tenant->permission_hook->allow_l3);
      if (!tier_allows || allow_cannot_lift(decision.rule)) return decision;
      return PermissionDecision{"租户权限 hook 放行", "permission_hook_allow", true, PermissionAction::Allow,
                                decision.tier};
    }
  }
  return decision;
}

FirstPassCheck check_tenant_policy_first_pass(session::Session& session, std::string_view tool,
                                              const nlohmann::json& args, std::string_view call_id,
                                              const tools::ToolContext& context) {
  // This is the gate a call passes once on its way to running: here a chat's trust is spent.
  const auto call = tools::canonicalize_tool_call(tool, args);
  if (!session_has_tenant_policy(session) || session_task_run_policy(session) ||
      session::is_tool_access_request(call.name, call.arguments))
    return {std::nullopt, call_needs_confirmation(session, tool, args, {.remote_trust = RemoteTrustUse::Spend})};

  PermissionDecision decision = evaluate_tenant_tool_policy(session, tool, args, call_id, context);
  permissions::append_permission_audit(session_auto_mode(session), tool, args, decision,
                                       config::resolve_workspace_root(session.config), session.remote_session,
                                       session.tenant_scope);
  const bool asks = decision.action != PermissionAction::Allow;
  // A call let through that the rules alone would have held ran on the chat's trust: one use goes.
  const std::string_view source = session_remote_source(session);
  if (!asks && remote_trust_allows(call.name, source) &&
      call_needs_confirmation(session, tool, args, {.remote_trust = RemoteTrustUse::Ignore}))
    (void)remote_trust_allows(call.name, source, RemoteTrustUse::Spend);
  return {std::move(decision), asks};
}

void install_tenant_policy_first_pass() {
  session::update_tool_call_services([](session::ToolCallServices& services) {
    services.first_pass = [](session::Session& session, const chat::ToolCall& call,
                             const nlohmann::json& args) -> std::optional<session::FirstPassOutcome> {
      const tools::ToolContext context = session::session_tool_context(session);
      // A call the settings refuse whatever the answer is refused at once, judged on what the tool
      // body would be given: asking would only have the user approve a call that cannot run.
      const auto& categories = context.session_permission_categories;
      const permissions::SessionGrants grants =
          categories ? permissions::SessionGrants(categories->begin(), categories->end()) : permissions::SessionGrants{};
      if (auto refusal = permissions::security_policy_refusal(
              call.function.name, args, {tools::context_config(context).permissions, &grants, true}))
        return session::FirstPassOutcome{std::move(*refusal), false};
      auto check = check_tenant_policy_first_pass(session, call.function.name, args, call.id, context);
      if (!check.decision) return std::nullopt;
      if (check.decision->action == PermissionAction::Deny) return session::FirstPassOutcome{check.decision->reason, true};
      return session::FirstPassOutcome{std::nullopt, check.needs_user};
    };
  });
}

Result<void> set_session_permission_auto(session::Session& session, permissions::PermissionAutoMode mode) {
  if (session.remote_session) return std::unexpected(Error("远程会话不能修改 Permission Auto；请在桌面或本地切换。"));
  if (mode == permissions::PermissionAutoMode::Unattended)
    return std::unexpected(Error("unattended 属于 P3，暂不开放；请用 off/read_only/project/remote"));
  const auto root = config::resolve_workspace_root(session.config);
  if (mode != permissions::PermissionAutoMode::Off) {
    auto scope = permissions::load_project_permissions(root);
    if (!scope) return std::unexpected(Error(scope.error()));
    session.project_permissions = std::move(*scope);
  }
  ZELT_TRY(permissions::set_permission_auto_mode(root, mode));
  const std::string word = record::to_json(mode).get<std::string>();
  log::info(kTenantPolicyLog, fmt::format("Permission Auto 切换为 {}（项目 {}）", word, root ? root->string() : std::string()));
  session.project_auto_mode = mode;
  session.own_auto_mode.reset();
  return {};
}

void refresh_session_permission_auto(session::Session& session) {
  const auto root = config::resolve_workspace_root(session.config);
  session::services_of(session).apply_project_permissions(session, root ? root->string() : std::string());
}

}  // namespace zelt::permission_policy
