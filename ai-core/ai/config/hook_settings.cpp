#include "ai/config/hook_settings.hpp"

#include <nlohmann/json.hpp>

// The readers and writers of the record of hook_settings.hpp, compiled once here for every file that reads or
// writes it.

namespace zelt::config {

ZELT_RECORD_CODEC_DEFINE(HookSettings)

}  // namespace zelt::config
