#include "ai/config/self_config_journal.hpp"

#include <nlohmann/json.hpp>

// The readers and writers of the records of self_config_journal.hpp, compiled once here for every file that reads or
// writes them.

namespace zelt::config {

ZELT_RECORD_CODEC_DEFINE(SelfConfigAuditEntry)
ZELT_RECORD_CODEC_DEFINE(SelfConfigRollbackChange)
ZELT_RECORD_CODEC_DEFINE(SelfConfigRollback)

}  // namespace zelt::config
