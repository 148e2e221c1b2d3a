// The tenant each thread of agent work acts for: the context a turn resolves from the organisation
// its session is bound to, the thread's slot that holds it, its validation against the current
// `tenants.json` (read afresh on every call, never cached or written), and the tool, plugin and
// MCP checks that follow from it. Any thread; the slot is the calling thread's own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/permissions/permission_audit.hpp"
#include "ai/tenant/tenant_registry.hpp"
#include "ai/tool_catalog/registry/custom_tool.hpp"
#include "ai/tool_catalog/registry/tenant_seam.hpp"

namespace zelt::tenant {

using tools::TenantContext;
// The folder of a tenant's own files (its permission audit): `<data>/ai` for "default" or "",
// else `<data>/tenants/<id>/ai`.
using permissions::tenant_ai_dir;
// The plugin of a custom tool's `source` "plugin:<name>" (name trimmed, not blank); else none.
using tools::plugin_name_of_source;

// `<data>/ai/tenants.json`.
std::filesystem::path tenants_file();

// The tenants of `tenants.json` in file order: empty for a missing file. A file that exists but
// does not read or decode is an error ("无法读取 tenants.json（{reason}），工具调用已拒绝"), with one
// WARN under "ai.tenant" while the reason stays the same: the file guards access, so a broken one
// never counts as "no tenants" (that would lift the default tenant's lists).
std::expected<std::vector<Tenant>, std::string> load_tenants();

// The built-in tenant "default" ("Default", revision 0, nothing restricted).
Tenant default_tenant();

// The context of a turn bound to `key` (an organisation id: a tenant of that id, else the tenant
// with a workspace of that id, else the built-in default; blank or none: the built-in default)
// acting for `actor` (none: "local"). Never fails: an unreadable file resolves the built-in
// default, whose validation then refuses.
TenantContext resolve_tenant_workspace(std::optional<std::string_view> key, std::optional<std::string_view> actor);

// The tenant `context` stands for in the current file, or why it does not: "未知租户 `{id}`",
// the changed-revision text, the missing workspace or role text, or load_tenants' error.
std::expected<Tenant, std::string> lookup_tenant_for_workspace(const TenantContext& context);

// The calling thread's slot. with_tenant_scope replaces it (the previous value is dropped);
// prefer tools::ScopedTenantContext, which puts the previous one back.
std::optional<TenantContext> current_tenant();
void with_tenant_scope(std::optional<TenantContext> context);

// The thread's tenant: none without a context or when it does not validate.
std::optional<Tenant> current_tenant_record();
// Why the thread's context does not validate; none without a context or when it does.
std::optional<std::string> tenant_scope_error();

// "工具 `{tool}` 被租户策略禁用" (deny list first) or "工具 `{tool}` 不在租户允许列表"; none when the
// tenant's policy lets the canonical name `tool` through.
std::optional<std::string> tenant_tool_denial_text(const Tenant& tenant, std::string_view tool);

// True without a context; false when it does not validate; else whether the tenant's
// `enabled_plugins` is empty or holds `plugin`.
bool tenant_plugin_enabled(std::string_view plugin);

// True without a context; false when it does not validate, or for a server the tenant lists
// (first entry of that name) as disabled or without `tool` among non-empty `allowed_tools`
// ("*" allows every tool).
bool tenant_mcp_tool_allowed(std::string_view server, std::string_view tool);

// The enabled MCP servers of the tenant `context` stands for, in file order; empty without a
// context or when it does not validate.
std::vector<mcp::TenantMcpServer> tenant_mcp_servers(const std::optional<TenantContext>& context);
std::vector<mcp::TenantMcpServer> current_tenant_mcp_servers();

// The services the tool layer reads the thread's tenant through (install with
// tools::install_tenant_services at start-up).
tools::TenantServices tenant_services();

}  // namespace zelt::tenant
