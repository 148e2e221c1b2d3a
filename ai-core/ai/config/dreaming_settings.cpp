#include "ai/config/dreaming_settings.hpp"

#include <nlohmann/json.hpp>

namespace zelt::config {

std::string default_dreaming_frequency() { return "0 3 * * *"; }

DreamingSettings default_dreaming_settings() { return DreamingSettings{}; }

ZELT_RECORD_CODEC_DEFINE(DreamingSettings)

}  // namespace zelt::config
