#include "ai/config/config_file.hpp"

#include <nlohmann/json.hpp>

// The configuration's record code is compiled for one road of the codec per file (text read,
// value read, and the writes); each section's own codec is compiled apart, in its own file.

namespace zelt::config {

ZELT_RECORD_CODEC_DEFINE_TEXT_READ(AiConfig)

Result<AiConfig> ai_config_from_text(std::string_view text) { return record::from_text<AiConfig>(text); }

}  // namespace zelt::config
