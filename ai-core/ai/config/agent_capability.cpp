#include "ai/config/agent_capability.hpp"

#include <nlohmann/json.hpp>

// The readers and writers of the record of agent_capability.hpp, compiled once here for every file that reads or
// writes it.

namespace zelt::config {

ZELT_RECORD_CODEC_DEFINE(AgentCapability)

}  // namespace zelt::config
