// What the wire clients read of the AI configuration: a narrow view of `config::AiConfig`, built
// by `provider_settings_for` once per request and copied into the requests built from it, so a
// client never sees the rest of the configuration (profiles' secrets aside, only what a request
// needs). The field names are those of `AiConfig`; plain values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ai/config/api_profile.hpp"
#include "ai/config/prompt_language.hpp"
#include "ai/config/reasoning_effort.hpp"
#include "ai/config/secret_guard_config.hpp"
#include "ai/config/tool_tier.hpp"

namespace zelt::config {
struct AiConfig;
}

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
  // What the tool list of a request is built from: the widest tier offered and the language of
  // the tool descriptions.
  config::ToolTier max_tier = config::ToolTier::Standard;
  config::PromptLanguage prompt_language = config::PromptLanguage::Zh;
  // Provider-slot settings of the task settings (limits on background model calls).
  std::uint32_t provider_max_concurrent = 2;
  std::uint32_t local_provider_max_concurrent = 0;
  std::uint32_t scheduled_interactive_reserved_slots = 0;
  // Whether a streamed request asks the service to stream; when not, the whole answer arrives as
  // events once it is complete.
  bool streaming = true;
};

// The view of `config` that one model request reads (the task settings' counts saturate at the
// 32-bit range).
ProviderSettings provider_settings_for(const config::AiConfig& config);

}  // namespace zelt::provider
