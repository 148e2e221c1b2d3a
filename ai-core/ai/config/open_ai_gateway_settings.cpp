#include "ai/config/open_ai_gateway_settings.hpp"

#include <nlohmann/json.hpp>

// The readers and writers of the record of open_ai_gateway_settings.hpp, compiled once here for every file that reads or
// writes it.

namespace zelt::config {

ZELT_RECORD_CODEC_DEFINE(OpenAiGatewaySettings)

}  // namespace zelt::config
