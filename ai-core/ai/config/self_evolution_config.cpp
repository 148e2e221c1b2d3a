#include "ai/config/self_evolution_config.hpp"

#include <nlohmann/json.hpp>

// The readers and writers of the records of self_evolution_config.hpp, compiled once here for every file that reads or
// writes them.

namespace zelt::config {

ZELT_RECORD_CODEC_DEFINE(GateConfig)
ZELT_RECORD_CODEC_DEFINE(SelfEvolutionConfig)

}  // namespace zelt::config
