#include "agent/core/ai_config_status.hpp"

#include <utility>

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
  if (!provider) return std::nullopt;
  return provider();
}

}  // namespace zelt::core
