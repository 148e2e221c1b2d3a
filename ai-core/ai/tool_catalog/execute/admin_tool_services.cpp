#include "ai/tool_catalog/execute/admin_tool_services.hpp"

#include <mutex>

namespace zelt::tools {

namespace {

std::mutex& services_mu() {
  static std::mutex mu;
  return mu;
}

// guarded by services_mu()
std::shared_ptr<const AdminToolServices>& services_slot() {
  static std::shared_ptr<const AdminToolServices> services = std::make_shared<const AdminToolServices>();
  return services;
}

}  // namespace

void install_admin_tool_services(AdminToolServices services) {
  auto next = std::make_shared<const AdminToolServices>(std::move(services));
  std::lock_guard lock(services_mu());
  services_slot().swap(next);
}

std::shared_ptr<const AdminToolServices> admin_tool_services() {
  std::lock_guard lock(services_mu());
  return services_slot();
}

}  // namespace zelt::tools
