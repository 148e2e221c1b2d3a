#include "agent/core/ai_config_status.hpp"

#include <utility>

#include "ai/config/config_queries.hpp"
#include "ai/config_store/config_store.hpp"

namespace zelt::core {

namespace {

AiConfigStatusProvider& provider_slot() {
  static AiConfigStatusProvider provider;
  return provider;
}

}  // namespace

void install_ai_config_status_provider(AiConfigStatusProvider provider) {
  provider_slot() = std::move(provider);
}

std::optional<AiConfigStatus> current_ai_config_status() {
  const auto& provider = provider_slot();
  if (provider) return provider();
  const config::AiConfig config = config_store::current_ai_config();
  return AiConfigStatus{.enabled = config.enabled, .ready = config::ai_configured_hooked(config)};
}

}  // namespace zelt::core
