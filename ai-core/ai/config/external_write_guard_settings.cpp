#include "ai/config/external_write_guard_settings.hpp"

#include <nlohmann/json.hpp>

// The readers and writers of the record of external_write_guard_settings.hpp, compiled once here for every file that reads or
// writes it.

namespace zelt::config {

ZELT_RECORD_CODEC_DEFINE(ExternalWriteGuardSettings)

}  // namespace zelt::config
