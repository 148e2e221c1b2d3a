#include "ai/config/web_search_settings.hpp"

#include <nlohmann/json.hpp>

// The readers and writers of the record of web_search_settings.hpp, compiled once here for every file that reads or
// writes it.

namespace zelt::config {

ZELT_RECORD_CODEC_DEFINE(WebSearchSettings)

}  // namespace zelt::config
