#include "ai/config/token_limits.hpp"

#include <nlohmann/json.hpp>

// The readers and writers of the record of token_limits.hpp, compiled once here for every file that reads or
// writes it.

namespace zelt::config {

ZELT_RECORD_CODEC_DEFINE(TokenLimits)

}  // namespace zelt::config
