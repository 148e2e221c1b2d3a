// What the provider layer reads of an API profile and of the AI configuration. These stand in for
// the configuration's `ApiProfile` and `AiConfig` records until those exist; the field names are
// theirs, so callers fill them by name and the switch is a type change. Plain values, copied into
// the requests built from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelt::provider {

// How much hidden reasoning a request asks for, from none to the most.
enum class ReasoningEffort { None, Low, Medium, High };

// One model endpoint of the configuration.
struct ProviderProfile {
  std::string id;
  std::string name;
  std::string base_url;
  std::string api_key;  // the plain key; never logged
  std::string model;
  bool gemini_mode = false;  // forces the Gemini wire API
  bool limit_enabled = false;
  std::optional<std::uint32_t> max_tokens_per_turn;
  std::uint32_t context_window_tokens = 0;  // 0: not set
};

// The configuration settings that a model request reads.
struct ProviderSettings {
  float temperature = 0.7f;
  std::uint32_t max_tokens = 4096;
  ReasoningEffort reasoning_effort = ReasoningEffort::None;
  // The top-level model text and the active profile, for the vision test of the configuration.
  std::string model;
  std::string active_api_id;
  std::vector<ProviderProfile> api_profiles;
  // Provider-slot settings of the task settings (limits on background model calls).
  std::uint32_t provider_max_concurrent = 2;
  std::uint32_t local_provider_max_concurrent = 0;
  std::uint32_t scheduled_interactive_reserved_slots = 0;
};

}  // namespace zelt::provider
