#include "ai/config/secret_guard_config.hpp"

#include <nlohmann/json.hpp>

// The readers and writers of the record of secret_guard_config.hpp, compiled once here for every file that reads or
// writes it.

namespace zelt::config {

ZELT_RECORD_CODEC_DEFINE(SecretGuardConfig)

}  // namespace zelt::config
