#include "ai/config/intent_classifier_settings.hpp"

#include <nlohmann/json.hpp>

// The readers and writers of the record of intent_classifier_settings.hpp, compiled once here for every file that reads or
// writes it.

namespace zelt::config {

ZELT_RECORD_CODEC_DEFINE(IntentClassifierSettings)

}  // namespace zelt::config
