#include "ai/config/config_file.hpp"

#include <nlohmann/json.hpp>

// The configuration's record code is compiled for one road of the codec per file (text read,
// value read, and the writes); each section's own codec is compiled apart, in its own file.

namespace zelt::config {

ZELT_RECORD_CODEC_DEFINE_WRITES(AiConfig)

nlohmann::json ai_config_to_json(const AiConfig& config) { return record::to_json(config); }

// The file keeps one form for reading back and comparing; the reply's omissions are made here,
// on the written value, so the records keep their one field table each.
nlohmann::json ai_config_to_reply_json(const AiConfig& config) {
  nlohmann::json value = ai_config_to_json(config);
  for (nlohmann::json& profile : value["api_profiles"]) {
    const auto plan = profile.find("plan");
    if (plan == profile.end() || !plan->is_object()) continue;
    if (const auto sync = plan->find("sync"); sync != plan->end() && sync->is_null()) plan->erase(sync);
  }
  nlohmann::json& terminal = value["task"]["terminal"];
  if (const auto extra = terminal.find("bare_binary_extra"); extra != terminal.end() && extra->empty())
    terminal.erase(extra);
  return value;
}

std::string ai_config_to_compact_json(const AiConfig& config) { return record::to_text_compact(config); }

std::string ai_config_to_pretty_json(const AiConfig& config) { return record::to_text_pretty(config); }

}  // namespace zelt::config
