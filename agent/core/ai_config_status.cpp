#include "agent/core/ai_config_status.hpp"

#include "ai/config/config_queries.hpp"
#include "ai/config_store/config_store.hpp"

namespace zelt::core {

std::optional<AiConfigStatus> current_ai_config_status() {
  const config::AiConfig config = config_store::current_ai_config();
  return AiConfigStatus{.enabled = config.enabled, .ready = config::ai_configured_hooked(config)};
}

}  // namespace zelt::core
