#include "ai/config/memory_settings.hpp"

#include <nlohmann/json.hpp>

namespace zelt::config {

MemorySettings default_memory_settings() { return MemorySettings{}; }

ZELT_RECORD_CODEC_DEFINE(MemorySettings)

}  // namespace zelt::config
