#include "ai/config/model_routing_settings.hpp"

#include <nlohmann/json.hpp>

// The readers and writers of the record of model_routing_settings.hpp, compiled once here for every file that reads or
// writes it.

namespace zelt::config {

ZELT_RECORD_CODEC_DEFINE(ModelRoutingSettings)

}  // namespace zelt::config
