#include "ai/config/api_provider.hpp"

#include <nlohmann/json.hpp>

// The readers and writers of the record of api_provider.hpp, compiled once here for every file that reads or
// writes it.

namespace zelt::config {

ZELT_RECORD_CODEC_DEFINE(ApiProvider)

}  // namespace zelt::config
