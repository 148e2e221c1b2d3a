#include "ai/config/config_file.hpp"

#include <nlohmann/json.hpp>

// The configuration's record code is compiled for one road of the codec per file (text read,
// value read, and the writes): each road instantiates every section of the whole
// configuration, and one file holding all of them was the slowest object of the build.

namespace zelt::config {

Result<AiConfig> ai_config_from_value(const nlohmann::json& value) { return record::from_json<AiConfig>(value); }

}  // namespace zelt::config
