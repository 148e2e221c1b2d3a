#include "ai/config/completion_criteria.hpp"

#include <nlohmann/json.hpp>

// The readers and writers of the record of completion_criteria.hpp, compiled once here for every file that reads or
// writes it.

namespace zelt::config {

ZELT_RECORD_CODEC_DEFINE(CompletionCriteria)

}  // namespace zelt::config
