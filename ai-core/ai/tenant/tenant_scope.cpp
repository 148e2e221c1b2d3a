#include "ai/tenant/tenant_scope.hpp"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "base/file_bytes.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::tenant {
namespace {

constexpr std::string_view kDefaultId = "default";

// The thread's tenant context; empty when the thread starts.
thread_local std::optional<TenantContext> t_context;

// One WARN per distinct reason the file does not read, not one per check (several per call).
void warn_unreadable_once(const std::string& reason) {
  static std::mutex mu;
  static std::string last;  // guarded by mu
  std::lock_guard lock(mu);
  if (last == reason) return;
  last = reason;
  log::warn("ai.tenant", fmt::format("tenants.json 无法读取，所有工具调用被拒绝: {}", reason));
}

const Tenant* first_with_id(const std::vector<Tenant>& tenants, std::string_view id) {
  auto found = std::find_if(tenants.begin(), tenants.end(), [id](const Tenant& t) { return t.id == id; });
  return found == tenants.end() ? nullptr : &*found;
}

bool holds(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TenantContext context_of(const Tenant& tenant, const TenantWorkspace* workspace, std::optional<std::string_view> actor) {
  TenantContext out;
  out.tenant_id = tenant.id;
  out.workspace_id = workspace ? workspace->id : std::string(kDefaultId);
  out.role = workspace && !workspace->roles.empty() ? workspace->roles.front() : std::string("owner");
  out.actor_id = actor ? std::string(*actor) : std::string("local");
  out.permission_revision = tenant.permission_revision;
  return out;
}

}  // namespace

std::filesystem::path tenants_file() { return base::data_path("ai") / "tenants.json"; }

std::expected<std::vector<Tenant>, std::string> load_tenants() {
  auto bytes = base::read_file_bytes(tenants_file());
  std::string reason;
  if (!bytes) {
    reason = bytes.error().message;
  } else if (!*bytes) {
    return std::vector<Tenant>{};
  } else if (auto registry = tenant_registry_from_json(**bytes)) {
    return std::move(registry->tenants);
  } else {
    reason = registry.error().message;
  }
  warn_unreadable_once(reason);
  return std::unexpected(fmt::format("无法读取 tenants.json（{}），工具调用已拒绝", reason));
}

Tenant default_tenant() {
  Tenant out;
  out.id = std::string(kDefaultId);
  out.name = "Default";
  return out;
}

TenantContext resolve_tenant_workspace(std::optional<std::string_view> key, std::optional<std::string_view> actor) {
  const std::string_view wanted = key ? base::trim_unicode_space(*key) : std::string_view();
  const Tenant builtin = default_tenant();
  if (wanted.empty()) return context_of(builtin, nullptr, actor);
  const auto tenants = load_tenants().value_or(std::vector<Tenant>{});
  if (const Tenant* tenant = first_with_id(tenants, wanted))
    return context_of(*tenant, tenant->workspaces.empty() ? nullptr : &tenant->workspaces.front(), actor);
  for (const auto& tenant : tenants)
    for (const auto& workspace : tenant.workspaces)
      if (workspace.id == wanted) return context_of(tenant, &workspace, actor);
  return context_of(builtin, nullptr, actor);
}

std::expected<Tenant, std::string> lookup_tenant_for_workspace(const TenantContext& context) {
  auto tenants = load_tenants();
  if (!tenants) return std::unexpected(std::move(tenants.error()));
  const Tenant* tenant = first_with_id(*tenants, context.tenant_id);
  const Tenant builtin = default_tenant();
  if (!tenant && context.tenant_id == kDefaultId) tenant = &builtin;
  if (!tenant) return std::unexpected(fmt::format("未知租户 `{}`", context.tenant_id));
  if (tenant->permission_revision != context.permission_revision)
    return std::unexpected(fmt::format("租户 `{}` 权限已变更（revision {} → {}），请重新授权", context.tenant_id,
                                       context.permission_revision, tenant->permission_revision));
  if (!tenant->workspaces.empty()) {
    auto workspace = std::find_if(tenant->workspaces.begin(), tenant->workspaces.end(),
                                  [&](const TenantWorkspace& w) { return w.id == context.workspace_id; });
    if (workspace == tenant->workspaces.end())
      return std::unexpected(
          fmt::format("租户 `{}` 不存在 workspace `{}`", context.tenant_id, context.workspace_id));
    if (!workspace->roles.empty() && !holds(workspace->roles, context.role))
      return std::unexpected(fmt::format("角色 `{}` 不在 workspace `{}` 的允许列表", context.role, context.workspace_id));
  }
  return *tenant;
}

std::optional<TenantContext> current_tenant() { return t_context; }

void with_tenant_scope(std::optional<TenantContext> context) { t_context = std::move(context); }

std::optional<Tenant> current_tenant_record() {
  if (!t_context) return std::nullopt;
  auto tenant = lookup_tenant_for_workspace(*t_context);
  if (!tenant) return std::nullopt;
  return std::move(*tenant);
}

std::optional<std::string> tenant_scope_error() {
  if (!t_context) return std::nullopt;
  auto tenant = lookup_tenant_for_workspace(*t_context);
  if (tenant) return std::nullopt;
  return std::move(tenant.error());
}

std::optional<std::string> tenant_tool_denial_text(const Tenant& tenant, std::string_view tool) {
  return tools::tenant_tool_denial_text(tenant_record_of(tenant), tool);
}

bool tenant_plugin_enabled(std::string_view plugin) {
  if (!t_context) return true;
  const auto tenant = current_tenant_record();
  return tenant && (tenant->enabled_plugins.empty() || holds(tenant->enabled_plugins, plugin));
}

bool tenant_mcp_tool_allowed(std::string_view server, std::string_view tool) {
  if (!t_context) return true;
  const auto tenant = current_tenant_record();
  if (!tenant) return false;
  auto entry = std::find_if(tenant->mcp_servers.begin(), tenant->mcp_servers.end(),
                            [server](const mcp::TenantMcpServer& s) { return s.server.name == server; });
  if (entry == tenant->mcp_servers.end()) return true;
  if (!entry->enabled) return false;
  return entry->allowed_tools.empty() || holds(entry->allowed_tools, "*") || holds(entry->allowed_tools, tool);
}

std::vector<mcp::TenantMcpServer> tenant_mcp_servers(const std::optional<TenantContext>& context) {
  if (!context) return {};
  auto tenant = lookup_tenant_for_workspace(*context);
  if (!tenant) return {};
  std::vector<mcp::TenantMcpServer> out;
  for (auto& server : tenant->mcp_servers)
    if (server.enabled) out.push_back(std::move(server));
  return out;
}

std::vector<mcp::TenantMcpServer> current_tenant_mcp_servers() { return tenant_mcp_servers(t_context); }

tools::TenantServices tenant_services() {
  tools::TenantServices out;
  out.current_tenant = [] { return current_tenant(); };
  out.current_tenant_record = []() -> std::expected<tools::TenantRecord, std::string> {
    if (!t_context) return std::unexpected(std::string("no current tenant"));
    auto tenant = lookup_tenant_for_workspace(*t_context);
    if (!tenant) return std::unexpected(std::move(tenant.error()));
    return tenant_record_of(*tenant);
  };
  out.enter_tenant = [](std::optional<TenantContext> next) {
    auto previous = std::move(t_context);
    t_context = std::move(next);
    return previous;
  };
  return out;
}

}  // namespace zelt::tenant
