#include "ai/provider/provider_services.hpp"

#include <mutex>

namespace zelt::provider {

namespace {

std::mutex g_services_mu;
std::shared_ptr<const ProviderServices> g_services =  // guarded by g_services_mu
    std::make_shared<const ProviderServices>();

}  // namespace

void install_provider_services(ProviderServices services) {
  auto next = std::make_shared<const ProviderServices>(std::move(services));
  std::lock_guard lock(g_services_mu);
  g_services = std::move(next);
}

void update_provider_services(const std::function<void(ProviderServices&)>& change) {
  std::lock_guard lock(g_services_mu);
  auto next = std::make_shared<ProviderServices>(*g_services);
  change(*next);
  g_services = std::move(next);
}

std::shared_ptr<const ProviderServices> provider_services() {
  std::lock_guard lock(g_services_mu);
  return g_services;
}

}  // namespace zelt::provider
