// What the command line needs to know of the AI configuration: whether AI is switched on and
// whether the configuration is ready.
#pragma once

#include <functional>
#include <optional>

namespace zelt::core {

struct AiConfigStatus {
  bool enabled = false;  // `enabled` of the current configuration
  bool ready = false;    // whether the configuration is ready for use
};

// Reads the current AI configuration (the loader hook when installed, else the global file
// merged with the project overlay) and reports its status. Empty when no configuration loader is
// part of this build.
using AiConfigStatusProvider = std::function<std::optional<AiConfigStatus>()>;

// Installs the provider that `current_ai_config_status` uses; the configuration subsystem calls
// this once at start-up. Main thread, before any reader.
void install_ai_config_status_provider(AiConfigStatusProvider provider);

// The status from the installed provider; without one, that of the current configuration
// (config_store::current_ai_config, honouring an installed loader hook). Never empty then.
std::optional<AiConfigStatus> current_ai_config_status();

}  // namespace zelt::core
