#include "ai/config/config_file.hpp"

#include <nlohmann/json.hpp>

namespace zelt::config {

Result<AiConfig> ai_config_from_text(std::string_view text) { return record::from_text<AiConfig>(text); }

Result<AiConfig> ai_config_from_value(const nlohmann::json& value) { return record::from_json<AiConfig>(value); }

nlohmann::json ai_config_to_json(const AiConfig& config) { return record::to_json(config); }

std::string ai_config_to_compact_json(const AiConfig& config) { return record::to_text_compact(config); }

std::string ai_config_to_pretty_json(const AiConfig& config) { return record::to_text_pretty(config); }

}  // namespace zelt::config
