#include "ai/config/agent_profile.hpp"

#include <nlohmann/json.hpp>

// The readers and writers of the record of agent_profile.hpp, compiled once here for every file that reads or
// writes it.

namespace zelt::config {

ZELT_RECORD_CODEC_DEFINE(AgentProfile)

}  // namespace zelt::config
