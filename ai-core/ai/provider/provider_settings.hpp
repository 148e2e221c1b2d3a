// What a model request reads of the AI configuration. This stands in for the configuration record
// `AiConfig` until that exists; the field names are its own, so callers fill them by name and the
// switch is a type change. Plain values, copied into the requests built from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ai/config/api_profile.hpp"
#include "ai/config/reasoning_effort.hpp"
#include "ai/config/secret_guard_config.hpp"

namespace zelt::provider {

using config::ApiProfile;
using config::ReasoningEffort;

struct ProviderSettings {
  float temperature = 0.7f;
  std::uint32_t max_tokens = 4096;
  ReasoningEffort reasoning_effort = ReasoningEffort::None;
  // The top-level model text and the active profile, for the vision test of the configuration.
  std::string model;
  std::string active_api_id;
  std::vector<ApiProfile> api_profiles;
  // Handed to the secret guard's history redaction.
  config::SecretGuardConfig secret_guard;
  // Provider-slot settings of the task settings (limits on background model calls).
  std::uint32_t provider_max_concurrent = 2;
  std::uint32_t local_provider_max_concurrent = 0;
  std::uint32_t scheduled_interactive_reserved_slots = 0;
};

}  // namespace zelt::provider
