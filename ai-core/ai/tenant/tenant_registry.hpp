// The tenants of an installation (`tenants.json` in the data directory's `ai` folder): for each
// tenant its workspaces, its tool policy, its external permission hook, its MCP servers and the
// plugins it may use. The file is only read; nothing in the system writes it. It guards access, so
// its owner fails closed on a file that exists but does not read; the reader only reads, and
// changes or checks no value (ids stay as written, repetitions stay in their lists).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/mcp/tenant_mcp_server.hpp"
#include "ai/permissions/permission_hook.hpp"
#include "ai/tool_catalog/registry/tenant_seam.hpp"
#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::tenant {

// A workspace of a tenant. An empty `roles` admits any role; an actor placed in the workspace
// takes the first listed role ("owner" when the list is empty).
struct TenantWorkspace {
  std::string id;
  std::string root;
  std::vector<std::string> roles;
  bool operator==(const TenantWorkspace&) const = default;
};
constexpr auto record_fields(record::of<TenantWorkspace>) {
  using W = TenantWorkspace;
  return record::describe<W>("TenantWorkspace", record::field("id", &W::id),
                             record::field("root", &W::root, record::default_value),
                             record::field("roles", &W::roles, record::default_value));
}

// Tool names, compared byte for byte: a non-empty `allowed_tools` admits only its names;
// `disallowed_tools` refuses its names even when `allowed_tools` holds them.
struct TenantToolPolicy {
  std::vector<std::string> allowed_tools;
  std::vector<std::string> disallowed_tools;
  bool operator==(const TenantToolPolicy&) const = default;
};
constexpr auto record_fields(record::of<TenantToolPolicy>) {
  using P = TenantToolPolicy;
  return record::describe<P>("TenantToolPolicy", record::defaults, record::field("allowed_tools", &P::allowed_tools),
                             record::field("disallowed_tools", &P::disallowed_tools));
}

// Only `id` is required; every other key, the optional ones included, may also be left out of the
// array form. `mcp_servers` elements are objects only (their keys mix the server entry's and the
// tenant's).
struct Tenant {
  std::string id;
  std::string name;
  std::uint64_t permission_revision = 0;  // compared with the revision a tenant scope recorded
  std::vector<TenantWorkspace> workspaces;
  std::optional<TenantToolPolicy> tool_policy;                     // none: no tool restricted
  std::optional<permissions::PermissionHookSettings> permission_hook;  // none: no hook runs
  std::vector<mcp::TenantMcpServer> mcp_servers;
  std::vector<std::string> enabled_plugins;  // empty: every plugin
  bool operator==(const Tenant&) const = default;
};
constexpr auto record_fields(record::of<Tenant>) {
  using T = Tenant;
  return record::describe<T>("Tenant", record::defaults, record::field("id", &T::id, record::required),
                             record::field("name", &T::name),
                             record::field("permission_revision", &T::permission_revision),
                             record::field("workspaces", &T::workspaces), record::field("tool_policy", &T::tool_policy),
                             record::field("permission_hook", &T::permission_hook),
                             record::field("mcp_servers", &T::mcp_servers),
                             record::field("enabled_plugins", &T::enabled_plugins));
}

struct TenantRegistry {
  std::vector<Tenant> tenants;
  bool operator==(const TenantRegistry&) const = default;
};
constexpr auto record_fields(record::of<TenantRegistry>) {
  return record::describe<TenantRegistry>("TenantRegistry", record::defaults,
                                          record::field("tenants", &TenantRegistry::tenants));
}

// Reads the whole text of a `tenants.json`; errors carry the line and column.
Result<TenantRegistry> tenant_registry_from_json(std::string_view text);

// What the tool lists and checks read of a tenant (the tenant seam's record): its id, name,
// revision, enabled plugins and the two lists of its tool policy (none: both empty).
tools::TenantRecord tenant_record_of(const Tenant& tenant);

}  // namespace zelt::tenant
