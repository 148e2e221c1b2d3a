#include "ai/tool_catalog/execute/dispatch_services.hpp"

#include <mutex>

namespace zelt::tools {
namespace {

std::mutex& services_mu() {
  static std::mutex mu;
  return mu;
}

// guarded by services_mu()
std::shared_ptr<const DispatchServices>& services_slot() {
  static std::shared_ptr<const DispatchServices> slot = std::make_shared<const DispatchServices>();
  return slot;
}

}  // namespace

void install_dispatch_services(DispatchServices services) {
  auto next = std::make_shared<const DispatchServices>(std::move(services));
  std::lock_guard lock(services_mu());
  services_slot().swap(next);
}

std::shared_ptr<const DispatchServices> dispatch_services() {
  std::lock_guard lock(services_mu());
  return services_slot();
}

}  // namespace zelt::tools
