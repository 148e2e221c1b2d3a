#include "ai/provider/provider_settings.hpp"

#include <algorithm>
#include <cstddef>

#include "ai/config/ai_config.hpp"

namespace zelt::provider {

ProviderSettings provider_settings_for(const config::AiConfig& config) {
  ProviderSettings s;
  s.temperature = config.temperature;
  s.max_tokens = config.max_tokens;
  s.reasoning_effort = config.reasoning_effort;
  s.model = config.model;
  s.active_api_id = config.active_api_id;
  s.api_profiles = config.api_profiles;
  s.secret_guard = config.secret_guard;
  s.max_tier = config.max_tier;
  s.prompt_language = config.prompt_language;
  s.streaming = config.streaming_enabled;
  const auto narrow = [](std::size_t v) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(v, UINT32_MAX));
  };
  s.provider_max_concurrent = narrow(config.task.provider_max_concurrent);
  s.local_provider_max_concurrent = narrow(config.task.local_provider_max_concurrent);
  s.scheduled_interactive_reserved_slots = narrow(config.task.scheduled_interactive_reserved_slots);
  return s;
}

}  // namespace zelt::provider
