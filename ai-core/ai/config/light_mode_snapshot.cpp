#include "ai/config/light_mode_snapshot.hpp"

#include <nlohmann/json.hpp>

// The readers and writers of the record of light_mode_snapshot.hpp, compiled once here for every file that reads or
// writes it.

namespace zelt::config {

ZELT_RECORD_CODEC_DEFINE(LightModeSnapshot)

}  // namespace zelt::config
