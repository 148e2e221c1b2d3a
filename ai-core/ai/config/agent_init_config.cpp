#include "ai/config/agent_init_config.hpp"

#include <nlohmann/json.hpp>

// The readers and writers of the records of agent_init_config.hpp, compiled once here for every file that reads or
// writes them.

namespace zelt::config {

ZELT_RECORD_CODEC_DEFINE(AgentSoulConfig)
ZELT_RECORD_CODEC_DEFINE(AgentInitConfig)

}  // namespace zelt::config
