#include "ai/config/model_pricing.hpp"

#include <nlohmann/json.hpp>

// The readers and writers of the record of model_pricing.hpp, compiled once here for every file that reads or
// writes it.

namespace zelt::config {

ZELT_RECORD_CODEC_DEFINE(ModelPricing)

}  // namespace zelt::config
