#include "ai/config/terminal_backend_settings.hpp"

#include <nlohmann/json.hpp>

// The readers and writers of the record of terminal_backend_settings.hpp, compiled once here for every file that reads or
// writes it.

namespace zelt::config {

ZELT_RECORD_CODEC_DEFINE(TerminalBackendSettings)

}  // namespace zelt::config
