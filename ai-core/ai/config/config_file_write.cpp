#include "ai/config/config_file.hpp"

#include <nlohmann/json.hpp>

// The configuration's record code is compiled for one road of the codec per file (text read,
// value read, and the writes); each section's own codec is compiled apart, in its own file.

namespace zelt::config {

ZELT_RECORD_CODEC_DEFINE_WRITES(AiConfig)

nlohmann::json ai_config_to_json(const AiConfig& config) { return record::to_json(config); }

std::string ai_config_to_compact_json(const AiConfig& config) { return record::to_text_compact(config); }

std::string ai_config_to_pretty_json(const AiConfig& config) { return record::to_text_pretty(config); }

}  // namespace zelt::config
