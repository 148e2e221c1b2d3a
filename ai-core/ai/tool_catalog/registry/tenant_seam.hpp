// The calling thread's tenant, read through one seam that the organisation model installs. Until
// it is installed no thread runs inside a tenant: no tenant applies, every plugin's tools are
// listed and the cached tool lists serve every thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::tools {

// The tenant context a thread runs under.
struct TenantContext {
  std::string tenant_id;
  std::string workspace_id;
  std::string actor_id;
  std::string role;
  std::uint64_t permission_revision = 0;
};

// What the tool lists and checks read of a tenant's record; the organisation model owns the rest.
struct TenantRecord {
  std::string id;
  std::string name;
  std::uint64_t permission_revision = 0;
  // Plugin ids (compared byte for byte); an empty list enables every plugin.
  std::vector<std::string> enabled_plugins;
  // The tenant's tool policy, by canonical tool name (byte for byte): a name on `tool_deny` is
  // refused; a non-empty `tool_allow` admits only the names it holds. Both empty: no policy.
  std::vector<std::string> tool_deny;
  std::vector<std::string> tool_allow;
};

struct TenantServices {
  // A copy of the calling thread's tenant context; none outside any tenant.
  std::function<std::optional<TenantContext>()> current_tenant;
  // The record of the calling thread's tenant, or the reason it cannot be resolved.
  std::function<std::expected<TenantRecord, std::string>()> current_tenant_record;
  // Makes `tenant` (none: no tenant) the calling thread's tenant and gives the previous one. Left
  // empty, a thread's tenant cannot be set and stays none.
  std::function<std::optional<TenantContext>(std::optional<TenantContext>)> enter_tenant;
};

// Replaces the installed services; members left empty answer "no tenant". Install at start-up.
void install_tenant_services(TenantServices services);

// The calling thread's tenant context; none while no service is installed.
std::optional<TenantContext> current_tenant();

// The calling thread's tenant record; an error when there is no current tenant or the record
// cannot be resolved.
std::expected<TenantRecord, std::string> current_tenant_record();

// Sets the calling thread's tenant through the installed services; gives the one before. Without
// the service nothing changes and the answer is none.
std::optional<TenantContext> enter_tenant(std::optional<TenantContext> tenant);

// Sets a thread's tenant for the guard's lifetime (worker threads that work for a session take
// the session thread's tenant) and puts the previous one back on every way out.
class ScopedTenantContext {
 public:
  explicit ScopedTenantContext(std::optional<TenantContext> tenant) : previous_(enter_tenant(std::move(tenant))) {}
  ~ScopedTenantContext() { enter_tenant(std::move(previous_)); }
  ScopedTenantContext(const ScopedTenantContext&) = delete;
  ScopedTenantContext& operator=(const ScopedTenantContext&) = delete;

 private:
  std::optional<TenantContext> previous_;
};

// "工具 `{tool}` 被租户策略禁用" when `tool_deny` holds the canonical name `tool` (checked first),
// "工具 `{tool}` 不在租户允许列表" when a non-empty `tool_allow` lacks it; else none.
std::optional<std::string> tenant_tool_denial_text(const TenantRecord& record, std::string_view tool);

// True without a current tenant; false when its record cannot be resolved; true when its
// `enabled_plugins` is empty; else whether the list holds `plugin_id`.
bool tenant_tool_listed(std::string_view plugin_id);

}  // namespace zelt::tools
