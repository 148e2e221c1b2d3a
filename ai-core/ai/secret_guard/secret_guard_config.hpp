// The `secret_guard` section of the AI configuration, as the guard reads it: the one record
// declared with the configuration's other settings.
#pragma once

#include "ai/config/secret_guard_config.hpp"

namespace zelt::secret_guard {

using SecretGuardConfig = config::SecretGuardConfig;

}  // namespace zelt::secret_guard
