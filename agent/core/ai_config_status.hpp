// What the command line needs to know of the AI configuration: whether AI is switched on and
// whether the configuration is ready.
#pragma once

#include <optional>

namespace zelt::core {

struct AiConfigStatus {
  bool enabled = false;  // `enabled` of the current configuration
  bool ready = false;    // whether the configuration is ready for use
};

// The status of the current configuration (config_store::current_ai_config, honouring an
// installed loader hook). Optional for callers that run where no configuration can be read; this
// build always answers.
std::optional<AiConfigStatus> current_ai_config_status();

}  // namespace zelt::core
