#include "ai/tenant/tenant_registry.hpp"

namespace zelt::tenant {

Result<TenantRegistry> tenant_registry_from_json(std::string_view text) { return record::from_text<TenantRegistry>(text); }

tools::TenantRecord tenant_record_of(const Tenant& tenant) {
  tools::TenantRecord out;
  out.id = tenant.id;
  out.name = tenant.name;
  out.permission_revision = tenant.permission_revision;
  out.enabled_plugins = tenant.enabled_plugins;
  if (tenant.tool_policy) {
    out.tool_deny = tenant.tool_policy->disallowed_tools;
    out.tool_allow = tenant.tool_policy->allowed_tools;
  }
  return out;
}

}  // namespace zelt::tenant
