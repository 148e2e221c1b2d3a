#include "ai/tool_catalog/registry/tenant_seam.hpp"

#include <algorithm>
#include <memory>
#include <mutex>

namespace zelt::tools {
namespace {

std::mutex g_mu;
std::shared_ptr<const TenantServices> g_services = std::make_shared<const TenantServices>();  // guarded by g_mu

std::shared_ptr<const TenantServices> services() {
  std::lock_guard lock(g_mu);
  return g_services;
}

}  // namespace

void install_tenant_services(TenantServices services) {
  auto installed = std::make_shared<const TenantServices>(std::move(services));
  std::lock_guard lock(g_mu);
  g_services = std::move(installed);
}

std::optional<TenantContext> current_tenant() {
  const auto s = services();
  if (!s->current_tenant) return std::nullopt;
  return s->current_tenant();
}

std::expected<TenantRecord, std::string> current_tenant_record() {
  const auto s = services();
  if (!s->current_tenant || !s->current_tenant()) return std::unexpected(std::string("no current tenant"));
  if (!s->current_tenant_record) return std::unexpected(std::string("tenant records are not available in this build"));
  return s->current_tenant_record();
}

std::optional<TenantContext> enter_tenant(std::optional<TenantContext> tenant) {
  const auto s = services();
  if (!s->enter_tenant) return std::nullopt;
  return s->enter_tenant(std::move(tenant));
}

std::optional<std::string> tenant_tool_denial_text(const TenantRecord& record, std::string_view tool) {
  const auto holds = [tool](const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), tool) != names.end();
  };
  if (holds(record.tool_deny)) return "工具 `" + std::string(tool) + "` 被租户策略禁用";
  if (!record.tool_allow.empty() && !holds(record.tool_allow)) return "工具 `" + std::string(tool) + "` 不在租户允许列表";
  return std::nullopt;
}

bool tenant_tool_listed(std::string_view plugin_id) {
  if (!current_tenant()) return true;
  const auto record = current_tenant_record();
  if (!record) return false;
  if (record->enabled_plugins.empty()) return true;
  return std::find(record->enabled_plugins.begin(), record->enabled_plugins.end(), plugin_id) !=
         record->enabled_plugins.end();
}

}  // namespace zelt::tools
